// The document descriptor's accessors, as the listing parser reads server dictionaries.
#include "session/Descriptor.h"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

// docname() turns backslashes into slashes: "库\目录\报告.docx" becomes "库/目录/报告.docx". Text without
// backslashes passes unchanged, and a missing key gives a null string.
TEST(Descriptor, StringAccessorsAndDocName)
{
    const QVariantMap descriptor{{"docid", "gns://A/B"}, {"name", "报告.docx"}, {"docname", "库\\目录\\报告.docx"},
                                 {"rev", "R1"},          {"otag", "O9"}};
    EXPECT_EQ(Descriptor::identifier(descriptor), QStringLiteral("gns://A/B"));
    EXPECT_EQ(Descriptor::name(descriptor), QStringLiteral("报告.docx"));
    EXPECT_EQ(Descriptor::docname(descriptor), QStringLiteral("库/目录/报告.docx"));
    EXPECT_EQ(Descriptor::rev(descriptor), QStringLiteral("R1"));
    EXPECT_EQ(Descriptor::otag(descriptor), QStringLiteral("O9"));

    const QVariantMap plain{{"docname", "a/b c"}};
    EXPECT_EQ(Descriptor::docname(plain), QStringLiteral("a/b c"));

    const QVariantMap empty;
    for (auto accessor : {Descriptor::identifier, Descriptor::name, Descriptor::docname, Descriptor::rev,
                          Descriptor::otag})
        EXPECT_TRUE(accessor(empty).isNull());
    EXPECT_TRUE(Descriptor::formatDocName(QString()).isNull());
    // An empty string that is not null also comes back as null, so callers need to test for one
    // case only.
    EXPECT_TRUE(Descriptor::formatDocName(QStringLiteral("")).isNull());
}

// Matching is case-sensitive, so "Userdoc" gives 0, as do unknown names and a missing key. The
// numbers 1 to 5 are those that DVPathIndicator::categoryNameWithType() has names for.
TEST(Descriptor, DocTypeNames)
{
    const std::vector<std::pair<QVariant, quint64>> cases = {
        {"userdoc", 1}, {"groupdoc", 2}, {"customdoc", 3}, {"sharedoc", 4},
        {"archivedoc", 5}, {"Userdoc", 0}, {"other", 0},   {QVariant(), 0},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value.toString().toStdString());
        QVariantMap descriptor;
        if (value.isValid())
            descriptor.insert("doctype", value);
        EXPECT_EQ(Descriptor::docType(descriptor), expected);
    }
}

// Doubles lose their fraction (3.9 gives 3). Text is read from the left past spaces and a sign
// until the first character that is no digit: "77abc" gives 77, "abc" gives 0. Text too large for
// qint64 stops at its maximum instead of wrapping.
TEST(Descriptor, IntegerAccessorsTakeNumbersAndDecimalText)
{
    const std::vector<std::pair<QVariant, qint64>> cases = {
        {QVariant(qint64(1024)), 1024},
        {QVariant(1546300800123456.0), 1546300800123456},
        {QVariant(3.9), 3},
        {QVariant("4096"), 4096},
        {QVariant(" -12"), -12},
        {QVariant("77abc"), 77},
        {QVariant("abc"), 0},
        {QVariant("9999999999999999999999"), std::numeric_limits<qint64>::max()},
        {QVariant(), 0},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value.toString().toStdString());
        QVariantMap descriptor;
        if (value.isValid()) {
            // One value goes under all five keys, so the five accessors must convert alike.
            for (const char* key : {"attr", "size", "modified", "client_mtime", "type"})
                descriptor.insert(key, value);
        }
        EXPECT_EQ(Descriptor::attrbute(descriptor), expected);
        EXPECT_EQ(Descriptor::size(descriptor), expected);
        EXPECT_EQ(Descriptor::modifiedTime(descriptor), expected);
        EXPECT_EQ(Descriptor::clientTime(descriptor), expected);
        // Type is unsigned: -12 is expected as 18446744073709551604, which is 2^64 - 12.
        EXPECT_EQ(Descriptor::type(descriptor), quint64(expected));
    }
}
