// A volume someone else has already taken off is not unmounted a second time when it stops. A lazy
// unmount from outside while a program still holds a file keeps the connection alive, so the stop
// finds the device open but nothing mounted at the path; a second unmount there would only print
// "failed to unmount ...: Invalid argument".
#include "platform/MountTable.h"
#include "platform/Paths.h"
#include "platform/UserFileSystem.h"
#include "tests/platform/MemoryVolume.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using TestSupport::waitUntil;

TEST(UserFileSystemUnmountOnce, AVolumeTakenOffFromOutsideStopsWithoutASecondUnmount)
{
    const QString mountPoint = MountTable::canonicalMountPath(Paths::mountPath());
    MemoryVolume volume;
    volume.addFile(QStringLiteral("/held.txt"), "held");
    UserFileSystem fs(&volume);
    VolumeEvents events(fs);
    ASSERT_TRUE(fs.mountAtPath(Paths::mountPath()));
    ASSERT_TRUE(waitUntil([&] { return events.mounted == 1 || events.failed > 0; }));
    ASSERT_EQ(events.failed, 0) << events.failure.debugDescription().toStdString();

    const int held = ::open(QFile::encodeName(mountPoint + QStringLiteral("/held.txt")).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(MountTable::fusermountUnmount(mountPoint, true));
    ASSERT_TRUE(MountTable::typesMountedAt(mountPoint).isEmpty());

    const QString written = TestSupport::standardErrorOf([&] {
        EXPECT_TRUE(fs.forceUnmount());
        EXPECT_TRUE(waitUntil([&] { return events.unmounted == 1; }));
    });
    ::close(held);
    EXPECT_FALSE(written.contains(QLatin1String("failed to unmount"))) << written.toStdString();
    EXPECT_TRUE(MountTable::typesMountedAt(mountPoint).isEmpty());
}
