/*
 * Looks up user texts in translation files chosen by table and current language, falling back to
 * the key. One process-wide state holds the chosen language and the loaded files, and one mutex
 * guards both. The public functions take the mutex and pass the state to the helpers ending in
 * Locked, which must not lock again. Filling placeholders is pure string work and runs outside the
 * lock.
 */
#include "session/Localization.h"

#include "platform/Log.h"
#include "platform/Paths.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QTranslator>
#include <mutex>

namespace Localization {
namespace {

struct State {
    std::mutex mutex;
    std::optional<Language> chosen; // set by setLanguage()
    // Loaded table files by path; nullptr when the file is missing or unreadable. The translators live
    // as long as the process (they are never deleted, so no thread owns their destruction).
    QHash<QString, QTranslator*> translators;
};

State& state()
{
    // Allocated once and never deleted, so lookups made while other static objects are being
    // destroyed still find it. The language guarantees that only one thread initializes it.
    static State* s = new State;
    return *s;
}

// Evaluated anew at each lookup while no language is chosen; nothing is cached here. The variable
// wins over the system's list, of which only the first entry counts.
Language environmentLanguage()
{
    const QString overridden = qEnvironmentVariable("DORVANE_LANGUAGE");
    if (!overridden.isEmpty())
        return languageForLocaleName(overridden);
    const QStringList preferred = QLocale::system().uiLanguages();
    return languageForLocaleName(preferred.isEmpty() ? QLocale::system().name() : preferred.first());
}

Language currentLanguageLocked(const State& s)
{
    return s.chosen ? *s.chosen : environmentLanguage();
}

// The caller must hold the mutex, since the hash may be changed here.
QTranslator* translatorLocked(State& s, const QString& path)
{
    const auto found = s.translators.constFind(path);
    // A stored nullptr is an answer too: a missing file is not searched for again, and an
    // unreadable one is logged once.
    if (found != s.translators.constEnd())
        return found.value();
    QTranslator* translator = nullptr;
    if (QFileInfo(path).isFile()) {
        translator = new QTranslator;
        if (!translator->load(path)) {
            Log::write(QStringLiteral("WARRING: the string table %1 cannot be read").arg(path));
            delete translator;
            translator = nullptr;
        }
    }
    // Failures are stored as well. The path contains the language suffix, so a change of language
    // uses another entry and leaves this one loaded.
    s.translators.insert(path, translator);
    return translator;
}

} // namespace

Language language()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return currentLanguageLocked(s);
}

void setLanguage(std::optional<Language> language)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.chosen = language;
}

// The name is cut before QLocale sees it: "zh_TW.UTF-8" becomes "zh_TW", whose script is
// Traditional Han. Names QLocale cannot interpret as Chinese end up as English.
Language languageForLocaleName(const QString& localeName)
{
    // "zh_TW.UTF-8", "sr_RS@latin": the codeset and the modifier say nothing about the language.
    const QString name = localeName.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    const QLocale locale(name);
    if (locale.language() != QLocale::Chinese)
        return Language::English;
    // QLocale fills in the script from the territory (zh_TW -> Traditional, zh_SG -> Simplified).
    return locale.script() == QLocale::TraditionalHanScript ? Language::TraditionalChinese
                                                           : Language::SimplifiedChinese;
}

QString fileSuffix(Language language)
{
    switch (language) {
    case Language::SimplifiedChinese:
        return QStringLiteral("zh_Hans");
    case Language::TraditionalChinese:
        return QStringLiteral("zh_Hant");
    case Language::English:
        break;
    }
    return QStringLiteral("en");
}

QString text(const QString& table, const QString& key)
{
    if (key.isEmpty())
        return key;
    State& s = state();
    // Held until the translation is done, so the language and the table used belong together.
    // Calling language() from here would lock the same mutex twice and hang, hence
    // currentLanguageLocked.
    std::lock_guard lock(s.mutex);
    const QString path = Paths::resourcePath(QStringLiteral("translations/%1_%2.qm")
                                                 .arg(table, fileSuffix(currentLanguageLocked(s))));
    const QTranslator* translator = translatorLocked(s, path);
    if (!translator)
        return key;
    const QString translated = translator->translate(table.toUtf8().constData(), key.toUtf8().constData());
    // An entry whose translation is empty counts as missing, so the user sees the key instead of a
    // blank.
    return translated.isEmpty() ? key : translated;
}

QString text(const QString& table, const QString& key, const QStringList& values)
{
    return fillPlaceholders(text(table, key), values);
}

QString fillPlaceholders(const QString& text, const QStringList& values)
{
    // With the text "%@ of %@" and the single value "3", the first pass appends "3", the second
    // appends " of " and no value, giving "3 of ".
    QString result;
    result.reserve(text.size());
    qsizetype next = 0;
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype placeholder = text.indexOf(QStringLiteral("%@"), position);
        if (placeholder < 0) {
            result += QStringView(text).mid(position);
            break;
        }
        result += QStringView(text).mid(position, placeholder - position);
        if (next < values.size())
            result += values.at(next);
        // Advances even when the values have run out, so values and placeholders stay paired by
        // position.
        ++next;
        // Skips the two characters of the placeholder in the source text. Inserted values exist
        // only in the result, so they are not searched.
        position = placeholder + 2;
    }
    return result;
}

} // namespace Localization
