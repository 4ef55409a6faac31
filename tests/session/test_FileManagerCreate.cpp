// Making folders and empty files: what is kept, what is replaced, and what is never removed.
#include "session/FileManagerCreate.h"
#include "session/PathUtils.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

// Runs the four FileManagerCreate operations on real entries in scratch folders and reads the
// result back from disk. The IfNotExist pair keeps what is already there, while the AlwaysReplace
// pair leaves an empty file or folder. An entry of the wrong kind, a parent that is a file, or an
// empty path makes them return false. For the first two of these refusals the log is searched as
// well, for a line that holds both "ERROR:" and the path.
bool errorLoggedFor(const QString& path)
{
    for (const QString& line : TestSupport::logLines()) {
        if (line.contains("ERROR:") && line.contains(path))
            return true;
    }
    return false;
}

} // namespace

// The order matters: the keeping call is checked first, because the replacing call then empties
// the same file.
TEST(FileManagerCreate, FileOperationsKeepOrEmptyAnExistingFile)
{
    TestSupport::ScratchFolder folder;
    const QString path = folder.filePath("a.txt");
    ASSERT_TRUE(writeFile(path, "contents"));

    EXPECT_TRUE(FileManagerCreate::createFileIfNotExist(path));
    EXPECT_EQ(readFile(path), QByteArray("contents"));

    EXPECT_TRUE(FileManagerCreate::createFileAlwaysReplace(path));
    EXPECT_TRUE(PathUtils::existFile(path));
    EXPECT_EQ(PathUtils::size(path), 0u);
}

// The three paths share no parent below the scratch folder, so no operation can profit from
// folders that another one has made.
TEST(FileManagerCreate, MissingParentsAreMade)
{
    TestSupport::ScratchFolder folder;
    const QString file = folder.filePath("x/y/z/file");
    const QString replaced = folder.filePath("p/q/file");
    const QString directory = folder.filePath("m/n/o");
    EXPECT_TRUE(FileManagerCreate::createFileIfNotExist(file));
    EXPECT_TRUE(FileManagerCreate::createFileAlwaysReplace(replaced));
    EXPECT_TRUE(FileManagerCreate::createDirectoryIfNotExist(directory));
    EXPECT_TRUE(PathUtils::existFile(file));
    EXPECT_TRUE(PathUtils::existFile(replaced));
    EXPECT_TRUE(PathUtils::existDirectory(directory));
    EXPECT_EQ(PathUtils::size(file), 0u);
}

TEST(FileManagerCreate, DirectoryAlwaysReplaceEmptiesTheFolderButNotALinkedOne)
{
    TestSupport::ScratchFolder folder;
    const QString directory = folder.filePath("cache");
    // A file inside a subfolder makes the replacement work through the whole tree; removing a
    // single level would fail on it.
    ASSERT_TRUE(QDir().mkpath(directory + "/sub"));
    ASSERT_TRUE(writeFile(directory + "/sub/block", "data"));
    EXPECT_TRUE(FileManagerCreate::createDirectoryAlwaysReplace(directory));
    EXPECT_TRUE(PathUtils::existDirectory(directory));
    // Hidden entries are asked for so that a leftover dot file counts, and "." and ".." are left
    // out because they are in every folder.
    EXPECT_TRUE(QDir(directory).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    // Replacing a link to a folder replaces the link; the folder it pointed at keeps its contents.
    const QString target = folder.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(writeFile(target + "/keep", "mine"));
    const QString link = folder.filePath("link");
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_TRUE(FileManagerCreate::createDirectoryAlwaysReplace(link));
    // Proves that the removal did not follow the link into the other folder.
    EXPECT_EQ(readFile(target + "/keep"), QByteArray("mine"));
    EXPECT_TRUE(PathUtils::existDirectory(link));
    // Together with the line above: a real folder now stands where the link was.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

// Covers two kinds of obstacle: an existing entry of the other kind, and a path that would need a
// file as its parent. Both must be refused with a logged error.
TEST(FileManagerCreate, TheWrongKindInTheWayIsNeverRemoved)
{
    TestSupport::ScratchFolder folder;
    const QString directory = folder.filePath("folder");
    ASSERT_TRUE(QDir().mkpath(directory));
    ASSERT_TRUE(writeFile(directory + "/inside", "kept"));
    const QString file = folder.filePath("file");
    ASSERT_TRUE(writeFile(file, "kept too"));

    // All four operations have the same signature, so a plain function pointer can hold any of
    // them.
    struct Case {
        bool (*operation)(const QString&);
        QString path;
    };
    const std::vector<Case> cases = {
        {FileManagerCreate::createFileIfNotExist, directory},
        {FileManagerCreate::createFileAlwaysReplace, directory},
        {FileManagerCreate::createDirectoryIfNotExist, file},
        {FileManagerCreate::createDirectoryAlwaysReplace, file},
        {FileManagerCreate::createFileIfNotExist, file + "/below"},
        {FileManagerCreate::createDirectoryIfNotExist, file + "/below"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_FALSE(c.operation(c.path));
        EXPECT_TRUE(errorLoggedFor(c.path));
    }
    // Checked after all cases have run, so damage done by any one of them would show.
    EXPECT_EQ(readFile(directory + "/inside"), QByteArray("kept"));
    EXPECT_EQ(readFile(file), QByteArray("kept too"));
}

TEST(FileManagerCreate, AnEmptyPathIsRefusedAndTouchesNothingInTheCurrentFolder)
{
    TestSupport::ScratchFolder folder;
    // The current folder belongs to the whole process and must be put back for the tests that
    // follow.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    for (auto operation : {FileManagerCreate::createFileIfNotExist, FileManagerCreate::createFileAlwaysReplace,
                           FileManagerCreate::createDirectoryIfNotExist,
                           FileManagerCreate::createDirectoryAlwaysReplace})
        EXPECT_FALSE(operation(QString()));
    // Nothing between the change and this line can leave the test early, as EXPECT only records a
    // failure. It also runs before the scratch folder goes away.
    QDir::setCurrent(previous);
    // The scratch folder starts empty, so anything found here was made by one of the calls. The
    // next check covers the opposite accident, an empty path taken for the current folder and
    // removed.
    EXPECT_TRUE(QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_TRUE(PathUtils::existDirectory(folder.path()));
}
