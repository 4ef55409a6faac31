// The block cache on a small disk of its own (a size-limited tmpfs mounted over the cache root): a file
// larger than the disk reads right and the cache stays within its cap, a new file can be saved, a file read
// before is fetched again, all while the upload of a large file is held back by the server; an upload that
// ends while the disk is full reads back right at once; a create refused for want of room leaves no file.
// The server ends with every saved file.
#include "tests/Diskmere/ServerFaults.h"
#include "tests/Diskmere/VolumeRecords.h"
#include "tests/Diskmere/VolumeUploadFixture.h"

#include "docserver/DirectSeed.h"
#include "docserver/FaultInjector.h"
#include "platform/RunningApplication.h"
#include "session/DVPathIndicator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using TestSupport::waitUntil;

namespace {

constexpr qint64 MiB = 1024 * 1024;
constexpr int kCacheDiskMiB = 64;
// The held upload's first step waits this long; the reads and saves of a case take a few seconds.
constexpr int kUploadHeldMs = 20000;

QByteArray sample(qint64 size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(seed + (i / 65536) * 7 + i % 251);
    return bytes;
}

qint64 allocatedBytes(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : 0;
}

QString cacheFileOf(const QString& name)
{
    return VolumeRecords::query(QStringLiteral("SELECT backupPath FROM DVItem WHERE name = '%1'").arg(name)).value(0);
}

qsizetype downloadsOf(const QString& displayPath)
{
    return TestSupport::logLines().filter(QStringLiteral("downloading file -- ") + displayPath).size();
}

} // namespace

class SmallCacheDiskTest : public VolumeUploadTest {
protected:
    // The small disk is mounted once for the tests of the program, which share one item store: the cache
    // folders it names stay there from one test to the next.
    static void SetUpTestSuite()
    {
        VolumeUploadTest::SetUpTestSuite();
        const QString root = DVPathIndicator::pathForBackup();
        ASSERT_TRUE(QDir().mkpath(root));
        QProcess mount;
        mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                              QStringLiteral("size=%1m,mode=0700").arg(kCacheDiskMiB), QStringLiteral("tmpfs"), root});
        if (mount.waitForFinished(20000) && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0)
            mounted = true;
        else
            mountError = QString::fromLocal8Bit(mount.readAllStandardError());
    }
    static void TearDownTestSuite()
    {
        const QString root = DVPathIndicator::pathForBackup();
        if (mounted && QProcess::execute(QStringLiteral("umount"), {root}) != 0)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), root});
        mounted = false;
    }
    void SetUp() override
    {
        VolumeUploadTest::SetUp();
        if (!mounted)
            GTEST_SKIP() << "a small file system cannot be mounted for the cache here (mount -t tmpfs needs root): "
                         << mountError.toStdString();
        backupRoot_ = DVPathIndicator::pathForBackup();
    }

    Document seed(const QString& name, const QByteArray& content) { return DirectSeed::addFile(docServer(), team(), name, content); }
    // The default cap: a quarter of the cache disk.
    qint64 cacheCap() const
    {
        struct statvfs st = {};
        return ::statvfs(QFile::encodeName(backupRoot_).constData(), &st) == 0 ? qint64(st.f_blocks) * qint64(st.f_frsize) / 4 : 0;
    }
    // Reads the file through the volume a mebibyte at a time, comparing as it goes; after each piece
    // check() may look at the cache.
    static ::testing::AssertionResult readsBack(const QString& relative, const QByteArray& expected,
                                                const std::function<void()>& check = {})
    {
        QFile file(inTeam(relative));
        if (!file.open(QIODevice::ReadOnly))
            return ::testing::AssertionFailure() << relative.toStdString() << " cannot be opened: " << file.errorString().toStdString();
        for (qint64 at = 0;; at += MiB) {
            const QByteArray piece = file.read(MiB);
            if (piece.isEmpty() || piece.size() < MiB) {
                if (at + piece.size() != expected.size())
                    return ::testing::AssertionFailure() << relative.toStdString() << " ends at " << at + piece.size() << " of " << expected.size()
                                                         << ": " << file.errorString().toStdString();
                if (piece != expected.mid(at))
                    return ::testing::AssertionFailure() << relative.toStdString() << " differs in its last piece, at " << at;
                return ::testing::AssertionSuccess();
            }
            if (piece != expected.mid(at, piece.size()))
                return ::testing::AssertionFailure() << relative.toStdString() << " differs in the mebibyte at " << at;
            if (check)
                check();
        }
    }
    // Holds the next upload at its first step, writes the file, and waits until its upload is there.
    void holdUploadOf(const QString& relative, const QByteArray& bytes)
    {
        const qsizetype started = TestSupport::logLines().filter(QStringLiteral("预秒传 total length is %1,").arg(bytes.size())).size();
        docServer().faults().add(delayFault(QStringLiteral("file.predupload"), kUploadHeldMs));
        ASSERT_TRUE(writeThroughVolume(relative, bytes));
        ASSERT_TRUE(waitUntil([&] {
            return TestSupport::logLines().filter(QStringLiteral("预秒传 total length is %1,").arg(bytes.size())).size() > started;
        }, 60000));
    }

    QString backupRoot_;
    static inline bool mounted = false;
    static inline QString mountError;
};

// First of the tests, while the disk holds no clean content that could make room.
TEST_F(SmallCacheDiskTest, ACreateRefusedForWantOfRoomLeavesNoFile)
{
    ASSERT_TRUE(startShowing(library()));
    // No inode left on the cache disk: a new cache file cannot be made.
    struct statvfs st = {};
    ASSERT_EQ(::statvfs(QFile::encodeName(backupRoot_).constData(), &st), 0);
    const auto remount = [&](qulonglong inodes) {
        return QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,nr_inodes=%1").arg(inodes), backupRoot_}) == 0;
    };
    ASSERT_TRUE(remount(qulonglong(st.f_files - st.f_ffree)));
    auto restore = qScopeGuard([&] { remount(1000000); });

    const QString refused = inTeam(QStringLiteral("refused.bin"));
    const int descriptor = ::open(QFile::encodeName(refused).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    const int failure = errno;
    if (descriptor >= 0)
        ::close(descriptor);
    EXPECT_LT(descriptor, 0);
    EXPECT_EQ(failure, ENOSPC) << std::strerror(failure);
    EXPECT_FALSE(namesInVolume(library()).contains(QStringLiteral("refused.bin")));
    struct stat gone = {};
    EXPECT_NE(::stat(QFile::encodeName(refused).constData(), &gone), 0);

    // With room again the same create works and the file reaches the server.
    restore.dismiss();
    ASSERT_TRUE(remount(1000000));
    const QByteArray bytes = sample(3 * 65536 + 1, 5);
    EXPECT_TRUE(writeThroughVolume(QStringLiteral("refused.bin"), bytes));
    EXPECT_TRUE(waitForServerContent(QStringLiteral("refused.bin"), bytes, 60000));
}

TEST_F(SmallCacheDiskTest, ReadsLargerThanTheDiskMakeRoomWhileALargeUploadIsHeld)
{
    const QByteArray small = sample(MiB + 5, 3);
    const QByteArray large = sample(3 * kCacheDiskMiB * MiB / 2 + 17, 11);
    seed(QStringLiteral("small.bin"), small);
    seed(QStringLiteral("large.bin"), large);
    ASSERT_TRUE(startShowing(library() + QStringLiteral("/small.bin")));
    ASSERT_TRUE(readsBack(QStringLiteral("small.bin"), small));

    const QByteArray held = sample(20 * MiB + 3, 29);
    holdUploadOf(QStringLiteral("held.bin"), held);

    // The clean content (the two files read) stays within the cap at every step of the read.
    const qint64 cap = cacheCap();
    qint64 mostClean = 0;
    const auto lookAtTheCache = [&] {
        mostClean = std::max(mostClean, allocatedBytes(cacheFileOf(QStringLiteral("large.bin"))) + allocatedBytes(cacheFileOf(QStringLiteral("small.bin"))));
    };
    ASSERT_TRUE(readsBack(QStringLiteral("large.bin"), large, lookAtTheCache));
    EXPECT_GT(mostClean, 0);
    EXPECT_LE(mostClean, cap);
    EXPECT_TRUE(TestSupport::logContains(QStringLiteral("NOTE: the cache made room:")));

    const QByteArray saved = sample(2 * MiB + 9, 41);
    EXPECT_TRUE(writeThroughVolume(QStringLiteral("saved.bin"), saved));
    const qsizetype fetchesBefore = downloadsOf(displayPathOf(QStringLiteral("small.bin")));
    EXPECT_TRUE(readsBack(QStringLiteral("small.bin"), small));
    EXPECT_GT(downloadsOf(displayPathOf(QStringLiteral("small.bin"))), fetchesBefore) << "the small file was not fetched again";

    EXPECT_TRUE(waitForServerContent(QStringLiteral("held.bin"), held, 120000));
    EXPECT_TRUE(waitForServerContent(QStringLiteral("saved.bin"), saved, 120000));
    EXPECT_TRUE(readsBack(QStringLiteral("held.bin"), held));
    EXPECT_TRUE(readsBack(QStringLiteral("saved.bin"), saved));
}

TEST_F(SmallCacheDiskTest, AnUploadEndingOnAFullDiskReadsBackAtOnce)
{
    ASSERT_TRUE(startShowing(library()));
    const QByteArray held = sample(20 * MiB + 3, 7);
    holdUploadOf(QStringLiteral("first.bin"), held);

    // Another file fills the disk while that upload is held: its write ends with ENOSPC and keeps what fit.
    const int filler = ::open(QFile::encodeName(inTeam(QStringLiteral("filler.bin"))).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(filler, 0) << std::strerror(errno);
    // Mebibytes first, then pages, so that not one page is left free.
    const QByteArray chunk = sample(MiB, 13);
    QByteArray filled;
    int failure = 0;
    for (const qint64 piece : {MiB, qint64(4096)}) {
        failure = 0;
        while (filled.size() < 2 * kCacheDiskMiB * MiB) {
            const ssize_t count = ::pwrite(filler, chunk.constData(), size_t(piece), filled.size());
            if (count < 0) {
                failure = errno;
                break;
            }
            filled += chunk.left(count);
        }
        EXPECT_EQ(failure, ENOSPC) << std::strerror(failure);
    }
    ASSERT_EQ(::close(filler), 0) << std::strerror(errno);
    ASSERT_GT(filled.size(), 0);

    // The held upload ends on the full disk; its file reads back right at once, from the cache.
    ASSERT_TRUE(waitForServerContent(QStringLiteral("first.bin"), held, 120000));
    ASSERT_TRUE(waitForDone(QStringLiteral("first.bin"), 60000));
    EXPECT_TRUE(TestSupport::logContains(QStringLiteral("could not be stored; it is kept in memory")));
    const qsizetype fetchesBefore = downloadsOf(displayPathOf(QStringLiteral("first.bin")));
    EXPECT_TRUE(readsBack(QStringLiteral("first.bin"), held));
    EXPECT_EQ(downloadsOf(displayPathOf(QStringLiteral("first.bin"))), fetchesBefore);

    // The filler goes to the server with what was written of it, nothing of the refused write.
    EXPECT_TRUE(waitForServerContent(QStringLiteral("filler.bin"), filled, 120000));
    EXPECT_TRUE(readsBack(QStringLiteral("filler.bin"), filled));

    // After a restart the bitmap that was never written counts the file's blocks missing: they are
    // fetched again, into room that clean content makes.
    ASSERT_TRUE(waitForDone(QStringLiteral("filler.bin"), 60000));
    ASSERT_TRUE(RunningApplication::terminate(QStringLiteral("com.valcrest.Diskmere")));
    ASSERT_EQ(waitForExit(), 0);
    ASSERT_TRUE(startShowing(library() + QStringLiteral("/first.bin")));
    const qsizetype fetchesBeforeRestart = downloadsOf(displayPathOf(QStringLiteral("first.bin")));
    EXPECT_TRUE(readsBack(QStringLiteral("first.bin"), held));
    EXPECT_GT(downloadsOf(displayPathOf(QStringLiteral("first.bin"))), fetchesBeforeRestart);
}
