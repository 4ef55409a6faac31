// A service killed with SIGKILL leaves its volume behind (dead, answering ENOTCONN) when its unmount
// helper is gone too; the next mount at the same path cleans it first. With the helper alive the helper
// cleans it, and the next mount works as well.
#include "platform/MountTable.h"
#include "platform/Paths.h"
#include "platform/UserFileSystem.h"
#include "tests/platform/ChildProcess.h"
#include "tests/platform/MemoryVolume.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <sys/stat.h>

using TestSupport::waitUntil;

namespace {

constexpr int kWaitMs = 15000;
const QString kMountRole = QStringLiteral("mount-and-wait");

// The unmount helper that libfuse leaves running beside a volume mounted with auto_unmount.
pid_t unmountHelperOf(const QString& mountPoint)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const pid_t pid = pid_t(entry.toInt(&isPid));
        if (!isPid)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        const QList<QByteArray> words = arguments.mid(0, arguments.size() - 1); // the list ends with a NUL
        if (!words.isEmpty() && words.first().endsWith("fusermount3") && QFile::decodeName(words.last()) == mountPoint)
            return pid;
    }
    return 0;
}

bool hasEnded(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    // "pid (name) S ...": the state after the name; a zombie has ended.
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

QStringList namesIn(const QString& folder)
{
    QStringList names;
    if (DIR* dir = ::opendir(QFile::encodeName(folder).constData())) {
        while (dirent* entry = ::readdir(dir))
            names << QString::fromUtf8(entry->d_name);
        ::closedir(dir);
    }
    names.sort();
    return names;
}

} // namespace

// Plays the service in a child process: mounts at the usual path and waits to be killed.
TEST(UserFileSystemStaleMount, ChildMountsAndWaits)
{
    if (ChildProcess::role() != kMountRole)
        GTEST_SKIP() << "runs only as the child of the stale-mount test";
    MemoryVolume volume;
    volume.addFile(QStringLiteral("/left-behind.txt"), "old");
    UserFileSystem fs(&volume);
    VolumeEvents events(fs);
    ASSERT_TRUE(fs.mountAtPath(Paths::mountPath()));
    ASSERT_TRUE(waitUntil([&] { return events.mounted == 1; }, kWaitMs));
    ChildProcess::tell(QStringLiteral("mounted"));
    waitUntil([] { return false; }, 60000);
}

TEST(UserFileSystemStaleMount, TheNextMountCleansAVolumeAKilledServiceLeftBehind)
{
    if (!ChildProcess::role().isEmpty())
        GTEST_SKIP();
    const QString mountPoint = MountTable::canonicalMountPath(Paths::mountPath());

    for (const bool helperKilledToo : {true, false}) {
        SCOPED_TRACE(helperKilledToo ? "service and its unmount helper killed" : "service killed");
        auto child = ChildProcess::start(QStringLiteral("UserFileSystemStaleMount.ChildMountsAndWaits"), kMountRole);
        ASSERT_TRUE(waitUntil([&] { return ChildProcess::hasTold(*child, QStringLiteral("mounted")); }, kWaitMs))
            << ChildProcess::output(*child).toStdString();
        ASSERT_EQ(MountTable::typesMountedAt(mountPoint), QStringList{QStringLiteral("fuse.dorvane")});

        if (helperKilledToo) {
            const pid_t helper = unmountHelperOf(mountPoint);
            ASSERT_GT(helper, 0);
            ASSERT_EQ(::kill(helper, SIGKILL), 0);
            ASSERT_TRUE(waitUntil([&] { return hasEnded(helper); }, kWaitMs));
        }
        ASSERT_EQ(::kill(pid_t(child->processId()), SIGKILL), 0);
        ASSERT_TRUE(child->waitForFinished(kWaitMs));

        if (helperKilledToo) {
            // A dead volume is left: listed, and every access answers ENOTCONN (once the attributes the
            // kernel keeps for a second have run out, a stat of its root asks the dead connection).
            EXPECT_EQ(MountTable::typesMountedAt(mountPoint), QStringList{QStringLiteral("fuse.dorvane")});
            EXPECT_TRUE(waitUntil([&] { return MountTable::isDisconnected(mountPoint); }));
        }

        MemoryVolume volume;
        volume.addFile(QStringLiteral("/fresh.txt"), "new");
        UserFileSystem fs(&volume);
        VolumeEvents events(fs);
        ASSERT_TRUE(fs.mountAtPath(Paths::mountPath()));
        ASSERT_TRUE(waitUntil([&] { return events.mounted == 1 || events.failed > 0; }, kWaitMs));
        ASSERT_EQ(events.failed, 0) << events.failure.debugDescription().toStdString();
        EXPECT_EQ(namesIn(mountPoint), (QStringList{QStringLiteral("."), QStringLiteral(".."), QStringLiteral("fresh.txt")}));
        EXPECT_EQ(MountTable::typesMountedAt(mountPoint), QStringList{QStringLiteral("fuse.dorvane")}) << "one volume, not two stacked";
        if (helperKilledToo) {
            EXPECT_TRUE(TestSupport::logContains(QStringLiteral("NOTE:a volume is left mounted at %1").arg(mountPoint)));
        }

        ASSERT_TRUE(fs.unmount());
        ASSERT_TRUE(waitUntil([&] { return events.unmounted == 1; }, kWaitMs));
        EXPECT_TRUE(MountTable::typesMountedAt(mountPoint).isEmpty());
    }
}

TEST(MountTable, ReadsEscapedMountPointsAndKnowsAPlainFolder)
{
    if (!ChildProcess::role().isEmpty())
        GTEST_SKIP();
    // A mount point with a space and a tab: the table writes them as octal escapes.
    TestSupport::ScratchFolder scratch;
    const QString odd = scratch.filePath(QStringLiteral("my\tDorvane volume"));
    MemoryVolume volume;
    UserFileSystem fs(&volume);
    VolumeEvents events(fs);
    ASSERT_TRUE(fs.mountAtPath(odd));
    ASSERT_TRUE(waitUntil([&] { return events.mounted == 1; }, kWaitMs));
    EXPECT_EQ(fs.mountPath(), MountTable::canonicalMountPath(odd));
    EXPECT_EQ(MountTable::typesMountedAt(fs.mountPath()), QStringList{QStringLiteral("fuse.dorvane")});
    EXPECT_FALSE(MountTable::isDisconnected(fs.mountPath()));
    ASSERT_TRUE(fs.unmount());
    ASSERT_TRUE(waitUntil([&] { return events.unmounted == 1; }, kWaitMs));
    EXPECT_TRUE(MountTable::typesMountedAt(fs.mountPath()).isEmpty());

    // Nothing mounted: cleaning is a no-op; unmounting a plain folder fails with the helper's reason.
    EXPECT_TRUE(MountTable::cleanStaleMount(scratch.path(), MountTable::identityOfMountOptions(UserFileSystem::defaultMountOptions())));
    FileSystemError error;
    EXPECT_FALSE(MountTable::fusermountUnmount(scratch.path(), false, &error));
    EXPECT_EQ(error.domain, FileSystemPOSIXErrorDomain);
    EXPECT_FALSE(error.description.isEmpty());
}

// Only this volume is ever taken off the mount path: another file system there (another program's, or
// one that shares only the name or only the type) stays mounted and answering, and the mount fails.
TEST(UserFileSystemStaleMount, AnotherFileSystemAtTheMountPathStaysAndTheMountFails)
{
    if (!ChildProcess::role().isEmpty())
        GTEST_SKIP();
    const QString mountPoint = MountTable::canonicalMountPath(Paths::mountPath());
    EXPECT_EQ(MountTable::identityOfMountOptions(UserFileSystem::defaultMountOptions()),
              (MountTable::MountedFileSystem{QStringLiteral("Dorvane"), QStringLiteral("fuse.dorvane")}));

    const QStringList foreigners[] = {
        {QStringLiteral("fsname=Other"), QStringLiteral("subtype=other")},
        {QStringLiteral("fsname=Dorvane"), QStringLiteral("subtype=other")},
        {QStringLiteral("fsname=Other"), QStringLiteral("subtype=dorvane")},
    };
    for (const QStringList& options : foreigners) {
        SCOPED_TRACE(options.join(QLatin1Char(',')).toStdString());
        MemoryVolume theirs;
        theirs.addFile(QStringLiteral("/theirs.txt"), "theirs");
        UserFileSystem foreign(&theirs);
        VolumeEvents foreignEvents(foreign);
        ASSERT_TRUE(foreign.mountAtPath(Paths::mountPath(), options));
        ASSERT_TRUE(waitUntil([&] { return foreignEvents.mounted == 1; }, kWaitMs));
        const QList<MountTable::MountedFileSystem> before = MountTable::mountsAt(mountPoint);
        ASSERT_EQ(before.size(), 1);

        MemoryVolume ours;
        UserFileSystem fs(&ours);
        VolumeEvents events(fs);
        ASSERT_TRUE(fs.mountAtPath(Paths::mountPath()));
        ASSERT_TRUE(waitUntil([&] { return events.failed > 0 || events.mounted > 0; }, kWaitMs));
        EXPECT_EQ(events.mounted, 0);
        EXPECT_EQ(events.failure.code, EBUSY);
        EXPECT_TRUE(TestSupport::logContains(
            QStringLiteral("ERROR:%1 is mounted at %2 (type %3), not this volume").arg(before.first().source, mountPoint, before.first().type)));

        EXPECT_EQ(MountTable::mountsAt(mountPoint), before);
        EXPECT_EQ(namesIn(mountPoint), (QStringList{QStringLiteral("."), QStringLiteral(".."), QStringLiteral("theirs.txt")}));
        ASSERT_TRUE(foreign.unmount());
        ASSERT_TRUE(waitUntil([&] { return foreignEvents.unmounted == 1; }, kWaitMs));
    }
}
