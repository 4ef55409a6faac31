// Starts that cannot work end the service at once with a failure status, say why on standard error and
// leave nothing mounted: a mount point that is no folder, another program's volume at the mount point
// (which stays), a sign-in record without a signed-in account (then there is no coordinator and no
// link-search socket either), no display, no session bus.
#include "tests/Diskmere/ServiceFixture.h"

#include "platform/MountTable.h"
#include "platform/Paths.h"
#include "platform/UserFileSystem.h"
#include "session/DVGlobeInformation.h"
#include "tests/platform/MemoryVolume.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

using TestSupport::logContains;

// A regular file with known text stands at the mount path; reading that text back at the end shows
// that the failed start neither replaced nor emptied it.
TEST_F(ServiceTest, QuitsWhenTheMountFails)
{
    ASSERT_TRUE(TestSupport::writeFile(mountPoint(), "not a folder"));
    startDiskmere(QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(waitForExit(TestSupport::kHangLimitMs), 1);
    EXPECT_TRUE(errorOutput().contains(QStringLiteral("Diskmere cannot start: the volume cannot be mounted at %1").arg(mountPoint())))
        << errorOutput().toStdString();
    EXPECT_FALSE(somethingMounted());
    EXPECT_TRUE(logContains(QStringLiteral("ERROR:")));
    EXPECT_EQ(TestSupport::readFile(mountPoint()), QByteArray("not a folder"));
    ASSERT_TRUE(QFile::remove(mountPoint()));
}

TEST_F(ServiceTest, QuitsAndLeavesAnotherFileSystemAtTheMountPath)
{
    // Locals are destroyed in reverse order, so the volume outlives the file system that holds its
    // address, and the file system outlives the event counter built on it.
    MemoryVolume theirs;
    theirs.addFile(QStringLiteral("/theirs.txt"), "theirs");
    UserFileSystem foreign(&theirs);
    VolumeEvents events(foreign);
    // The two options come back in the mount table check below: fsname as the source "backup",
    // subtype as the type "fuse.backupfs".
    ASSERT_TRUE(foreign.mountAtPath(mountPoint(), {QStringLiteral("fsname=backup"), QStringLiteral("subtype=backupfs")}));
    // The service may start only once the foreign volume is up; before that it could find the path
    // free and mount there itself.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return events.mounted == 1; }, TestSupport::kHangLimitMs));

    startDiskmere();
    // The service's own wait lets this process's loop serve the foreign volume meanwhile.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return diskmere->state() == QProcess::NotRunning; }, TestSupport::kHangLimitMs));
    // QProcess gives a valid exit code only after the process has ended, hence the wait for
    // NotRunning first.
    EXPECT_EQ(diskmere->exitCode(), 1);
    EXPECT_TRUE(logContains(QStringLiteral("not this volume; it is left as it is")));
    // The kernel lists mounts under resolved paths, so a path that runs through a symbolic link
    // would not match as spelled.
    const QString canonical = MountTable::canonicalMountPath(mountPoint());
    // Comparing the whole list also catches a second volume stacked on top of the foreign one,
    // which would make two entries.
    EXPECT_EQ(MountTable::mountsAt(canonical),
              (QList<MountTable::MountedFileSystem>{{QStringLiteral("backup"), QStringLiteral("fuse.backupfs")}}));
    EXPECT_EQ(TestSupport::readFile(mountPoint() + QStringLiteral("/theirs.txt")), "theirs");
    ASSERT_TRUE(foreign.unmount());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return events.unmounted == 1; }, TestSupport::kHangLimitMs));
}

TEST_F(ServiceTest, RefusesARecordWithoutSignIn)
{
    // The service is a process of its own and cannot see this one's memory, so the emptied account
    // has to be stored by update() before the start.
    DVGlobeInformation& record = DVGlobeInformation::defaultGlobeInformation();
    record.setAccount(DVGlobeAccount());
    record.update();

    startDiskmere(QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(waitForExit(TestSupport::kHangLimitMs), 1);
    EXPECT_TRUE(errorOutput().contains(QStringLiteral("Diskmere cannot start: nobody is signed in")))
        << errorOutput().toStdString();
    EXPECT_FALSE(somethingMounted());
    EXPECT_TRUE(logContains(QStringLiteral("ERROR: DVGlobeInformation is invalid!")));
    EXPECT_TRUE(logContains(QStringLiteral("ERROR: FileSystemClient init failed!")));
    EXPECT_FALSE(QFile::exists(QDir(Paths::runtimeDirectory()).filePath(QStringLiteral("search_socket"))));
}

TEST_F(ServiceTest, WithoutADisplayOrASessionBusItSaysWhich)
{
    // Names in unset are removed before the entries in set are applied; said is the text expected
    // right after the common "cannot start" prefix.
    struct Case {
        const char* name;
        QStringList unset;
        QStringList set; // "NAME=value"
        QString said;
    };
    // Both variables go even in the xcb and wayland cases, so a message naming just one of them
    // shows that the chosen platform decides.
    const QStringList displays{QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY")};
    const std::vector<Case> cases = {
        {"no display at all", displays + QStringList{QStringLiteral("QT_QPA_PLATFORM")}, {},
         QStringLiteral("no display: neither DISPLAY nor WAYLAND_DISPLAY is set")},
        {"X11 without DISPLAY", displays, {QStringLiteral("QT_QPA_PLATFORM=xcb")},
         QStringLiteral("no display: DISPLAY is not set")},
        {"Wayland without WAYLAND_DISPLAY", displays, {QStringLiteral("QT_QPA_PLATFORM=wayland")},
         QStringLiteral("no display: WAYLAND_DISPLAY is not set")},
        {"no session bus", {}, {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus")},
         QStringLiteral("no session bus: ")},
        // Without a log file (and, on a machine without one, without a system log) it is still said once.
        {"no display, no log file", displays + QStringList{QStringLiteral("QT_QPA_PLATFORM")},
         {QStringLiteral("DORVANE_LOG_FILE=")}, QStringLiteral("no display: neither DISPLAY nor WAYLAND_DISPLAY is set")},
    };
    for (const Case& c : cases) {
        // Each case changes a fresh copy, so nothing removed or set for one case reaches the next.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& name : c.unset)
            environment.remove(name);
        // The value is everything after the first equals sign:
        // "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus" gives
        // "unix:path=/nonexistent/bus", not "unix:path". "DORVANE_LOG_FILE=" sets the variable to
        // an empty value, which differs from removing it.
        for (const QString& entry : c.set)
            environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        startDiskmere(environment);
        EXPECT_EQ(waitForExit(TestSupport::kHangLimitMs), 1) << c.name;
        const QString errors = errorOutput();
        EXPECT_TRUE(errors.contains(QStringLiteral("Diskmere cannot start: ") + c.said)) << c.name << ": " << errors.toStdString();
        // The check above would also pass on a repeated message; the count demands exactly one.
        EXPECT_EQ(errors.count(QStringLiteral("Diskmere cannot start: ")), 1) << c.name << ": " << errors.toStdString();
        EXPECT_FALSE(errors.contains(QLatin1String("Reinstalling"))) << c.name;
        EXPECT_FALSE(somethingMounted()) << c.name;
    }
}
