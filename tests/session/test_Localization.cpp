// The string-table lookup: language from the locale, the installed tables, missing tables and entries,
// and the safe filling of "%@" placeholders.
#include "session/Localization.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using Localization::Language;

namespace {

// Checks how the language is chosen, how a text is found in the tables and how its placeholders
// are filled. An explicit setLanguage outranks DORVANE_LANGUAGE, and a text with no entry is
// answered by its key. There is no common starting language, so each test that depends on one sets
// it itself. The fixture afterwards clears that choice and both environment variables, which would
// otherwise reach the next test.
class LocalizationTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        Localization::setLanguage(std::nullopt);
        qunsetenv("DORVANE_LANGUAGE");
        qunsetenv("DORVANE_RESOURCE_DIR");
    }
};

} // namespace

TEST_F(LocalizationTest, LocaleNamesChooseTheLanguage)
{
    // For Chinese, the script Hant or the regions TW, HK and MO give Traditional, and the other
    // forms listed give Simplified, plain "zh" included. Both separators and an encoding suffix
    // are accepted. Other languages, "C" and an empty name end in English.
    const std::vector<std::pair<QString, Language>> cases = {
        {"zh_CN", Language::SimplifiedChinese},      {"zh_CN.UTF-8", Language::SimplifiedChinese},
        {"zh_SG", Language::SimplifiedChinese},      {"zh-Hans", Language::SimplifiedChinese},
        {"zh-Hans-CN", Language::SimplifiedChinese}, {"zh", Language::SimplifiedChinese},
        {"zh_TW", Language::TraditionalChinese},     {"zh_TW.UTF-8", Language::TraditionalChinese},
        {"zh_HK", Language::TraditionalChinese},     {"zh_MO", Language::TraditionalChinese},
        {"zh-Hant", Language::TraditionalChinese},   {"zh-Hant-TW", Language::TraditionalChinese},
        {"en_US.UTF-8", Language::English},          {"en", Language::English},
        {"de_DE", Language::English},                {"ja_JP", Language::English},
        {"C", Language::English},                    {"", Language::English},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(Localization::languageForLocaleName(name), expected);
    }
}

TEST_F(LocalizationTest, EnvironmentAndSettingOverrideTheLocale)
{
    qputenv("DORVANE_LANGUAGE", "zh_TW");
    EXPECT_EQ(Localization::language(), Language::TraditionalChinese);
    EXPECT_EQ(Localization::text(LocalizationDefaultTable, "确定"), "確定");
    // No reset is needed in between: a changed variable takes effect with the next lookup.
    qputenv("DORVANE_LANGUAGE", "en_GB");
    EXPECT_EQ(Localization::text(LocalizationDefaultTable, "确定"), "OK");
    // The variable still says en_GB here, so this result shows that the explicit setting wins.
    Localization::setLanguage(Language::SimplifiedChinese);
    EXPECT_EQ(Localization::text(LocalizationDefaultTable, "确定"), "确定");
}

TEST_F(LocalizationTest, InstalledTablesInEveryLanguage)
{
    struct Case {
        QString table, key;
        Language language;
        QString expected;
    };
    // In tables such as "Localizable" the key is itself the Simplified Chinese text, so a missing
    // entry still reads well in that language. In the code tables the key is a number, and a
    // missing entry shows as that number.
    const std::vector<Case> cases = {
        {"Localizable", "确定", Language::SimplifiedChinese, "确定"},
        {"Localizable", "确定", Language::TraditionalChinese, "確定"},
        {"Localizable", "确定", Language::English, "OK"},
        {"DVError", "立即认证", Language::English, "Authenticate now"},
        {"DVError", "立即认证", Language::TraditionalChinese, "立即認證"},
        {"DVAlertClearCacheRemind", "跳过之后所有相同的冲突提示", Language::English, "Skip all later alerts like this one"},
        // Code tables have texts in Simplified Chinese too.
        {"Messages", "401001", Language::SimplifiedChinese, "登录已失效，请重新登录。"},
        {"Messages", "401001", Language::English, "Your session has ended. Please sign in again."},
        {"BackUpMessages", "403014", Language::TraditionalChinese, "檔案已上傳。"},
        // Missing entries and tables answer the key.
        {"Localizable", "没有这个词条", Language::English, "没有这个词条"},
        {"Messages", "123456", Language::SimplifiedChinese, "123456"},
        {"NoSuchTable", "确定", Language::English, "确定"},
        {"Localizable", "", Language::English, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.table + " " + c.key).toStdString());
        Localization::setLanguage(c.language);
        EXPECT_EQ(Localization::text(c.table, c.key), c.expected);
    }
}

TEST_F(LocalizationTest, WithoutInstalledTablesEveryTextIsItsKey)
{
    TestSupport::ScratchFolder empty;
    qputenv("DORVANE_RESOURCE_DIR", empty.path().toUtf8());
    Localization::setLanguage(Language::English);
    EXPECT_EQ(Localization::text(LocalizationDefaultTable, "确定"), "确定");
    EXPECT_EQ(Localization::text("Messages", "401001"), "401001");
    // The values are filled in even when the text is only the key.
    EXPECT_EQ(Localization::text("DVError", "文件 “%@” 已大于%@文件大小的限制", {"a.iso", "2 GB"}),
              "文件 “a.iso” 已大于2 GB文件大小的限制");
}

TEST_F(LocalizationTest, PlaceholdersAreFilledSafely)
{
    struct Case {
        QString text;
        QStringList values;
        QString expected;
    };
    // Filling is one pass over the original text. For "%@ / %@" with "%@" and "second", replacing
    // the first placeholder again and again would give "second / %@" in place of "%@ / second".
    // There is no escape for a percent sign: in "%%@" the first one stays and the remaining "%@"
    // becomes "v", which gives "%v".
    const std::vector<Case> cases = {
        {"路径\"%@\"不存在", {"/a/b"}, "路径\"/a/b\"不存在"},
        {"文件 “<%@>” 已被 <%@> 锁定", {"报告.docx", "张三"}, "文件 “<报告.docx>” 已被 <张三> 锁定"},
        // Fewer values than placeholders: the rest become empty.
        {"%@ and %@ and %@", {"one"}, "one and  and "},
        {"%@%@", {}, ""},
        // More values than placeholders: the extra ones are ignored.
        {"only %@", {"1", "2", "3"}, "only 1"},
        {"no placeholder", {"x"}, "no placeholder"},
        // A value holding a placeholder is inserted as it is and never filled again.
        {"%@ / %@", {"%@", "second"}, "%@ / second"},
        {"%@", {"100%"}, "100%"},
        // Other percent signs stay.
        {"50% of %@", {"quota"}, "50% of quota"},
        {"%d %s %", {"x"}, "%d %s %"},
        {"%%@", {"v"}, "%v"},
        {"trailing %@", {""}, "trailing "},
        {"", {"x"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Localization::fillPlaceholders(c.text, c.values), c.expected);
    }
}

TEST_F(LocalizationTest, LookupsFromManyThreadsAgree)
{
    // Set before any thread starts, so the threads only read the language.
    Localization::setLanguage(Language::TraditionalChinese);
    std::vector<std::thread> threads;
    // Atomic because all threads may add to it; the single check at the end then reports one
    // number.
    std::atomic_int wrong{0};
    for (int t = 0; t < 8; ++t) {
        // The loop variable is captured by value since it changes while the threads run. The
        // counter is captured by reference and outlives them because of the joins below.
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 300; ++i) {
                // Adding the thread number shifts neighbours against each other: at i = 0 thread 0
                // reads "DVError" while thread 1 reads "Messages", so both tables are in use at
                // once.
                const bool ok = (i + t) % 2 ? Localization::text("Messages", "403171") == "您的帳號已被凍結。"
                                            : Localization::text("DVError", "立即认证") == "立即認證";
                if (!ok)
                    ++wrong;
            }
        });
    }
    // Every thread must be joined before the vector is destroyed, or the program terminates, and
    // before the counter is final.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}
