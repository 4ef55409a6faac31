#pragma once
// The string tables of the install: every user text is looked up by table and key, the key being the
// Simplified Chinese text (or a code or an English key). A table or entry that is missing answers the key
// itself, so the Chinese text shows when nothing better is known.
//
// Tables are Qt Linguist files compiled to share/dorvane/translations/<table>_<language>.qm, one context
// per table (the context is the table's name). The language is taken from the user's locale:
// zh_CN, zh_SG and other Simplified Chinese locales read the source texts (zh_Hans), zh_TW, zh_HK, zh_MO
// and other Traditional Chinese locales read zh_Hant, any other locale reads en. The environment variable
// DORVANE_LANGUAGE (a locale name such as "zh_TW" or "en") overrides the locale.
//
// Safe from any thread; each table file is loaded once, on first use.
#include <QString>
#include <QStringList>
#include <optional>

// The bundle's default table.
inline const QString LocalizationDefaultTable = QStringLiteral("Localizable");

namespace Localization {

enum class Language { SimplifiedChinese, TraditionalChinese, English };

// The language every lookup uses.
Language language();
// Replaces the language taken from the environment (tests, a setting); nullopt goes back to it.
void setLanguage(std::optional<Language> language);
// The language a locale name ("zh_CN", "zh-Hant-TW", "en_US.UTF-8", "de") stands for.
Language languageForLocaleName(const QString& localeName);
// "zh_Hans", "zh_Hant" or "en": the suffix of the table files.
QString fileSuffix(Language language);

// The table's text for the key in the current language; the key itself when there is none.
QString text(const QString& table, const QString& key);
// The same, with its "%@" placeholders filled by fillPlaceholders().
QString text(const QString& table, const QString& key, const QStringList& values);

// Replaces the "%@" placeholders of the text, in order, by the values. A placeholder without a value
// becomes empty, values without a placeholder are ignored, and a value is inserted as it is: a "%@"
// inside a value is never filled again. Every other character stays as it is.
QString fillPlaceholders(const QString& text, const QStringList& values);

} // namespace Localization
