#include "Pinmark/MenuTitles.h"

#include "Pinmark/PinmarkPlaces.h"

#include <glib.h>

#include <map>
#include <mutex>

namespace MenuTitles {
namespace {

constexpr const char* kGroup = "Pinmark";

std::string lower(const std::string& text)
{
    g_autofree char* down = g_ascii_strdown(text.c_str(), -1);
    return down;
}

} // namespace

std::string languageForLocaleName(const std::string& localeName)
{
    // The codeset and the modifier say nothing about the language: "zh_TW.UTF-8", "sr_RS@latin".
    std::string name = lower(localeName.substr(0, localeName.find_first_of(".@")));
    for (char& c : name)
        if (c == '-')
            c = '_';
    if (name != "zh" && name.rfind("zh_", 0) != 0)
        return "en";
    if (name.find("hant") != std::string::npos)
        return "zh_Hant";
    if (name.find("hans") != std::string::npos)
        return "zh_Hans";
    for (const char* territory : {"_tw", "_hk", "_mo"})
        if (name.size() >= 3 && name.compare(name.size() - 3, 3, territory) == 0)
            return "zh_Hant";
    return "zh_Hans";
}

std::string currentLanguage()
{
    if (const char* chosen = g_getenv("DORVANE_LANGUAGE"); chosen && *chosen)
        return languageForLocaleName(chosen);
    // The first of the user's languages (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), as GLib orders them.
    const char* const* names = g_get_language_names();
    return languageForLocaleName(names && names[0] ? names[0] : "C");
}

std::string text(const std::string& key)
{
    static std::mutex mutex;
    static std::map<std::string, GKeyFile*>* tables = new std::map<std::string, GKeyFile*>; // kept for the process
    const std::string path = PinmarkPlaces::resourceDirectory() + "/translations/Pinmark_" + currentLanguage() + ".keys";
    std::lock_guard lock(mutex);
    auto found = tables->find(path);
    if (found == tables->end()) {
        GKeyFile* table = g_key_file_new();
        if (!g_key_file_load_from_file(table, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
            g_key_file_free(table);
            table = nullptr;
        }
        found = tables->emplace(path, table).first;
    }
    if (!found->second)
        return key;
    g_autofree char* translated = g_key_file_get_string(found->second, kGroup, key.c_str(), nullptr);
    return translated && *translated ? std::string(translated) : key;
}

} // namespace MenuTitles
