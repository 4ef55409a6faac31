// A service killed with SIGKILL cannot unmount; the next start must mount cleanly anyway: after the
// unmount helper has detached the volume, and also when the helper died too and left a dead mount
// (ENOTCONN) behind.
#include "tests/Diskmere/ServiceFixture.h"

#include "platform/MountTable.h"
#include "platform/RunningApplication.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <sys/stat.h>

using TestSupport::waitUntil;

namespace {

constexpr int kMountWaitMs = 20000;

// The unmount helper (fusermount3 with auto_unmount) that libfuse runs beside the service's volume.
pid_t unmountHelperOf(const QString& mountPoint)
{
    const QString canonical = MountTable::canonicalMountPath(mountPoint);
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const pid_t pid = pid_t(entry.toInt(&isPid));
        if (!isPid)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        QList<QByteArray> words = cmdline.readAll().split('\0');
        if (!words.isEmpty() && words.last().isEmpty())
            words.removeLast();
        if (!words.isEmpty() && words.first().endsWith("fusermount3")
            && (QFile::decodeName(words.last()) == canonical || QFile::decodeName(words.last()) == mountPoint))
            return pid;
    }
    return 0;
}

} // namespace

TEST_F(ServiceTest, NextStartMountsCleanlyAfterSIGKILL)
{
    for (const bool helperKilledToo : {false, true}) {
        SCOPED_TRACE(helperKilledToo ? "dead mount left behind" : "helper detached the volume");
        startDiskmere();
        ASSERT_TRUE(waitUntil([] { return volumeAnswers(); }, kMountWaitMs));
        ASSERT_FALSE(namesInVolume().isEmpty());
        if (helperKilledToo) {
            const pid_t helper = unmountHelperOf(mountPoint());
            ASSERT_NE(helper, 0);
            ::kill(helper, SIGKILL);
        }
        ::kill(pid_t(diskmere->processId()), SIGKILL);
        ASSERT_TRUE(diskmere->waitForFinished(10000));
        if (helperKilledToo) {
            EXPECT_TRUE(somethingMounted());
            EXPECT_TRUE(MountTable::isDisconnected(mountPoint()));
        } else {
            EXPECT_TRUE(waitUntil([] { return !somethingMounted(); }, TestSupport::kHangLimitMs));
        }

        startDiskmere();
        ASSERT_TRUE(waitUntil([] { return volumeAnswers(); }, kMountWaitMs));
        EXPECT_TRUE(namesInVolume().contains(QStringLiteral("GroupDocuments.localized")));
        EXPECT_EQ(MountTable::typesMountedAt(MountTable::canonicalMountPath(mountPoint())).size(), 1);

        ASSERT_TRUE(RunningApplication::terminate(QStringLiteral("com.valcrest.Diskmere")));
        EXPECT_EQ(waitForExit(), 0);
        EXPECT_FALSE(somethingMounted());
    }
}

// Unmounting the volume from outside ends the service; it does not run on without its volume.
TEST_F(ServiceTest, VolumeUnmountedFromOutsideEndsTheService)
{
    startDiskmere();
    ASSERT_TRUE(waitUntil([] { return volumeAnswers(); }, kMountWaitMs));
    ASSERT_TRUE(MountTable::fusermountUnmount(mountPoint(), false));
    EXPECT_EQ(waitForExit(), 0);
    EXPECT_FALSE(somethingMounted());
}
