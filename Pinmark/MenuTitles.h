#pragma once
// The titles of the extension's menu entries. The table is Qt Linguist source (Pinmark_<language>.ts,
// the Chinese title as source text), turned at build time into a key file read here with GLib:
// <resources>/translations/Pinmark_<language>.keys. The language follows the programs' rule:
// DORVANE_LANGUAGE first, else the user's locale; Traditional Chinese locales (zh_TW, zh_HK, zh_MO,
// zh_Hant) read zh_Hant, other Chinese ones zh_Hans, any other language en. A missing table or entry
// shows the key.
#include <string>

namespace MenuTitles {

// "zh_Hans", "zh_Hant" or "en" for a locale name such as "zh_TW.UTF-8", "zh-Hant-HK", "en_US", "de".
std::string languageForLocaleName(const std::string& localeName);
// The language every lookup uses now.
std::string currentLanguage();
std::string text(const std::string& key);

} // namespace MenuTitles
