// Path tests on strings: existence by kind (links followed), hidden names, sizes, and "constant" paths.
#include "session/PathUtils.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

// Marks "no size" with a value that no row gives to a real entry: an empty file and a directory
// both count as 0, so 0 cannot mean that nothing is there.
constexpr quint64 kNothing = std::numeric_limits<quint64>::max();

} // namespace

TEST(PathUtils, KindsOfThingsAtAPath)
{
    TestSupport::ScratchFolder folder;
    const QString file = folder.filePath("report.txt");
    const QString emptyFile = folder.filePath("empty");
    const QString directory = folder.filePath("dir");
    const QString hiddenFile = folder.filePath(".hidden");
    const QString hiddenDirectory = folder.filePath(".config");
    ASSERT_TRUE(TestSupport::writeFile(file, QByteArray(5000, 'x')));
    ASSERT_TRUE(TestSupport::writeFile(emptyFile, {}));
    ASSERT_TRUE(TestSupport::writeFile(hiddenFile, "abc"));
    ASSERT_TRUE(QDir().mkpath(directory));
    ASSERT_TRUE(QDir().mkpath(hiddenDirectory));
    ASSERT_TRUE(QFile::link(file, folder.filePath("linkToFile")));
    ASSERT_TRUE(QFile::link(directory, folder.filePath("linkToDir")));
    // The first argument is the target, and "gone" is never created, so the link itself exists but
    // leads nowhere.
    ASSERT_TRUE(QFile::link(folder.filePath("gone"), folder.filePath("dangling")));

    struct Case {
        QString path;
        bool exist, existFile, existDirectory, hidden;
        quint64 size;
    };
    // In every row `exist` is true exactly when one of the two kinds is. A link takes the kind and
    // size of its target, so "linkToFile" has 5000. A leading dot is not enough for `hidden`:
    // ".missing" is expected false because nothing is there, while ".config/." still counts as
    // hidden although its last component is only ".".
    const std::vector<Case> cases = {
        {file, true, true, false, false, 5000},
        {emptyFile, true, true, false, false, 0},
        {directory, true, false, true, false, 0},
        {hiddenFile, true, true, false, true, 3},
        {hiddenDirectory, true, false, true, true, 0},
        {hiddenDirectory + "/.", true, false, true, true, 0},
        {folder.filePath("linkToFile"), true, true, false, false, 5000},
        {folder.filePath("linkToDir"), true, false, true, false, 0},
        {folder.filePath("dangling"), false, false, false, false, kNothing},
        {folder.filePath("missing"), false, false, false, false, kNothing},
        {folder.filePath(".missing"), false, false, false, false, kNothing},
        {QString(), false, false, false, false, kNothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(PathUtils::exist(c.path), c.exist);
        EXPECT_EQ(PathUtils::existFile(c.path), c.existFile);
        EXPECT_EQ(PathUtils::existDirectory(c.path), c.existDirectory);
        EXPECT_EQ(PathUtils::hidden(c.path), c.hidden);
        EXPECT_EQ(PathUtils::size(c.path), c.size);
    }
    // Read as a signed number, "nothing there" is -1.
    EXPECT_EQ(qint64(PathUtils::size(folder.filePath("missing"))), -1);
}

TEST(PathUtils, ConstantPathsHaveFewerThanFourComponents)
{
    // The root counts as a component and a trailing slash adds none. "/MyDocuments.localized/张三/"
    // is root plus two names, three in all, so it is constant; "a.txt" below it makes four.
    // "a/b/c" has three names but no root, so it stays under the limit.
    const std::vector<std::pair<QString, bool>> cases = {
        {"/", true},
        {"/MyDocuments.localized", true},
        {"/MyDocuments.localized/张三", true},
        {"/MyDocuments.localized/张三/", true},
        {"/MyDocuments.localized/张三/a.txt", false},
        {"/a/b/c/d", false},
        {"a/b/c", true},
        {"a/b/c/d", false},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(PathUtils::constant(path), expected);
    }
}
