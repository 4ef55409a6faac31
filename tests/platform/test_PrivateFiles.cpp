// Private folders and files: made 0700 / 0600 whatever the umask, wider ones narrowed, while a link (a
// folder the user moved elsewhere) and what it leads to are left as they are.
#include "platform/PrivateFiles.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

unsigned modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? unsigned(info.st_mode & 07777) : 0;
}

void setMode(const QString& path, unsigned mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

} // namespace

TEST(PrivateFiles, FoldersAndFilesAreMadePrivateUnderAnOpenUmask)
{
    const mode_t previous = ::umask(0);
    TestSupport::ScratchFolder scratch;
    const QString root = scratch.filePath(QStringLiteral("own"));
    const QString deep = root + QStringLiteral("/BACKUP/account");
    EXPECT_TRUE(PrivateFiles::makeFolder(deep, root));
    const QString file = deep + QStringLiteral("/store.sqlite");
    EXPECT_TRUE(PrivateFiles::makeFile(file));
    ::umask(previous);
    for (const QString& folder : {root, root + QStringLiteral("/BACKUP"), deep})
        EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_TRUE(PrivateFiles::restrictFile(deep + QStringLiteral("/absent"))); // nothing to narrow
}

TEST(PrivateFiles, WiderEntriesAreNarrowedButLinksAreLeftAlone)
{
    TestSupport::ScratchFolder scratch;
    const QString root = scratch.filePath(QStringLiteral("own"));
    const QString inner = root + QStringLiteral("/COREDATA");
    ASSERT_TRUE(QDir().mkpath(inner));
    setMode(root, 0755);
    setMode(inner, 0755);
    const QString file = inner + QStringLiteral("/store.sqlite");
    ASSERT_TRUE(TestSupport::writeFile(file, "data"));
    setMode(file, 0644);

    // The cache root moved elsewhere by the user, through a link.
    const QString elsewhere = scratch.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    setMode(elsewhere, 0750);
    const QString link = root + QStringLiteral("/BACKUP");
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(link).constData()), 0);

    EXPECT_TRUE(PrivateFiles::makeFolder(inner, root));
    EXPECT_TRUE(PrivateFiles::restrictFile(file));
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(modeOf(inner), 0700u);
    EXPECT_EQ(TestSupport::readFile(file), QByteArray("data"));
    EXPECT_EQ(modeOf(file), 0600u);

    EXPECT_TRUE(PrivateFiles::makeFolder(link, root)); // a folder all the same
    EXPECT_EQ(modeOf(elsewhere), 0750u);
    EXPECT_FALSE(PrivateFiles::restrictFile(link)); // not a file of ours
}
