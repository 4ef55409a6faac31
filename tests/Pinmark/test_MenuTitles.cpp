// The menu titles' language, chosen as the programs choose theirs, and what shows without a table.
#include "Pinmark/MenuTitles.h"

#include <QTemporaryDir>
#include <glib.h>
#include <gtest/gtest.h>

TEST(MenuTitles, TheLanguageFollowsTheProgramsRule)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"zh_CN.UTF-8", "zh_Hans"}, {"zh_SG", "zh_Hans"}, {"zh", "zh_Hans"},       {"zh-Hans-HK", "zh_Hans"},
        {"zh_TW.UTF-8", "zh_Hant"}, {"zh_HK", "zh_Hant"}, {"zh_MO@euro", "zh_Hant"}, {"zh-Hant", "zh_Hant"},
        {"en_US.UTF-8", "en"},      {"de_DE", "en"},      {"C", "en"},               {"", "en"},
    };
    for (const auto& [locale, language] : cases)
        EXPECT_EQ(MenuTitles::languageForLocaleName(locale), language) << locale;

    // DORVANE_LANGUAGE comes before the locale.
    g_setenv("LANGUAGE", "zh_TW", TRUE);
    g_setenv("DORVANE_LANGUAGE", "en_GB", TRUE);
    EXPECT_EQ(MenuTitles::currentLanguage(), "en");
    g_unsetenv("DORVANE_LANGUAGE");
}

TEST(MenuTitles, WithoutATableTheKeyShows)
{
    QTemporaryDir empty;
    g_setenv("DORVANE_RESOURCE_DIR", empty.path().toUtf8().constData(), TRUE);
    g_setenv("DORVANE_LANGUAGE", "en", TRUE);
    EXPECT_EQ(MenuTitles::text("外链共享"), "外链共享");
    g_unsetenv("DORVANE_RESOURCE_DIR");
    g_unsetenv("DORVANE_LANGUAGE");
}
