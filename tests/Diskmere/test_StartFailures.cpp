// Starts that cannot work end the service at once and leave nothing mounted: a mount point that is no
// folder, another program's volume at the mount point (which stays), and a sign-in record without a signed-in account (then there is no coordinator and no
// link-search socket either).
#include "tests/Diskmere/ServiceFixture.h"

#include "platform/MountTable.h"
#include "platform/Paths.h"
#include "platform/UserFileSystem.h"
#include "session/DVGlobeInformation.h"
#include "tests/platform/MemoryVolume.h"

#include <QDir>
#include <QFile>

using TestSupport::logContains;

TEST_F(ServiceTest, QuitsWhenTheMountFails)
{
    ASSERT_TRUE(TestSupport::writeFile(mountPoint(), "not a folder"));
    startDiskmere();
    EXPECT_EQ(waitForExit(10000), 0);
    EXPECT_FALSE(somethingMounted());
    EXPECT_TRUE(logContains(QStringLiteral("ERROR:")));
    EXPECT_EQ(TestSupport::readFile(mountPoint()), QByteArray("not a folder"));
    ASSERT_TRUE(QFile::remove(mountPoint()));
}

TEST_F(ServiceTest, QuitsAndLeavesAnotherFileSystemAtTheMountPath)
{
    MemoryVolume theirs;
    theirs.addFile(QStringLiteral("/theirs.txt"), "theirs");
    UserFileSystem foreign(&theirs);
    VolumeEvents events(foreign);
    ASSERT_TRUE(foreign.mountAtPath(mountPoint(), {QStringLiteral("fsname=backup"), QStringLiteral("subtype=backupfs")}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return events.mounted == 1; }, 10000));

    startDiskmere();
    // The service's own wait lets this process's loop serve the foreign volume meanwhile.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return diskmere->state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(diskmere->exitCode(), 0);
    EXPECT_TRUE(logContains(QStringLiteral("not this volume; it is left as it is")));
    const QString canonical = MountTable::canonicalMountPath(mountPoint());
    EXPECT_EQ(MountTable::mountsAt(canonical),
              (QList<MountTable::MountedFileSystem>{{QStringLiteral("backup"), QStringLiteral("fuse.backupfs")}}));
    EXPECT_EQ(TestSupport::readFile(mountPoint() + QStringLiteral("/theirs.txt")), "theirs");
    ASSERT_TRUE(foreign.unmount());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return events.unmounted == 1; }, 10000));
}

TEST_F(ServiceTest, RefusesARecordWithoutSignIn)
{
    DVGlobeInformation& record = DVGlobeInformation::defaultGlobeInformation();
    record.setAccount(DVGlobeAccount());
    record.update();

    startDiskmere();
    EXPECT_EQ(waitForExit(10000), 0);
    EXPECT_FALSE(somethingMounted());
    EXPECT_TRUE(logContains(QStringLiteral("ERROR: DVGlobeInformation is invalid!")));
    EXPECT_TRUE(logContains(QStringLiteral("ERROR: FileSystemClient init failed!")));
    EXPECT_FALSE(QFile::exists(QDir(Paths::runtimeDirectory()).filePath(QStringLiteral("search_socket"))));
}
