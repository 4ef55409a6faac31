// The whole-file download of an item into its cache file in one background transfer.
#include "tests/cache/CacheFixture.h"

#include "cache/DVFileTransmitter.h"
#include "docserver/FaultInjector.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <atomic>

using namespace TestSupport;

namespace {

// Counts the calls of the handle and keeps the last error.
struct Completion {
    // Atomic because the tests poll it while the handle may run on another thread.
    std::atomic<int> calls{0};
    std::mutex mutex;
    std::optional<DVError> error;

    // The returned handle points at this object, so a Completion must stay alive until its
    // download has reported. The tests wait for the call before leaving the scope.
    DVFileTransmitter::Handle handle()
    {
        return [this](const std::optional<DVError>& failure) {
            {
                std::lock_guard lock(mutex);
                error = failure;
            }
            // Raised after the error is stored, so a test that sees calls at 1 also reads the
            // error belonging to that call.
            ++calls;
        };
    }
    // Empty both after a success and before any call, so it means something only once calls has
    // been checked.
    std::optional<DVError> lastError()
    {
        std::lock_guard lock(mutex);
        return error;
    }
};

} // namespace

class WholeFileDownloadTest : public ServerCacheTest {};

TEST_F(WholeFileDownloadTest, TheDownloadedBytesLandAtTheCachePath)
{
    const QString path = serverFile(QStringLiteral("whole.bin"), 300000);
    Completion done;
    // True says just that the transfer started; its outcome comes later through the handle.
    ASSERT_TRUE(DVFileTransmitter::downloadFile1(item(path), done.handle()));
    ASSERT_TRUE(waitUntil([&] { return done.calls.load() == 1; }));
    EXPECT_FALSE(done.lastError());
    EXPECT_EQ(cacheFileBytes(path), content(300000));
    // The block cache's state is not this download's business.
    EXPECT_EQ(bitmapOf(path), QByteArray("00000"));
    // The state stays 1 and does not become 3, the state of a complete copy, even though all the
    // bytes are in the cache file.
    EXPECT_EQ(item(path)->syncState(), 1);
    EXPECT_TRUE(logContains(QStringLiteral("downloading file -- ") + path));
}

TEST_F(WholeFileDownloadTest, ARefusalCallsTheHandleOnceAndStartsNothing)
{
    const QString path = serverFile(QStringLiteral("refused.bin"), 1000);
    Fault fault;
    // The refusal hits the request that comes before the object itself is fetched.
    fault.target = QStringLiteral("file.osdownload");
    fault.errcode = 403002;
    fault.errmsg = QStringLiteral("no right");
    docserver.addFault(fault);
    Completion done;
    EXPECT_FALSE(DVFileTransmitter::downloadFile1(item(path), done.handle()));
    // Checked without waiting: on a refusal the handle has already run by the time the call
    // returns false.
    EXPECT_EQ(done.calls.load(), 1);
    ASSERT_TRUE(done.lastError());
    EXPECT_EQ(done.lastError()->domain(), DVServerErrorDomain);
    EXPECT_EQ(done.lastError()->code(), 403002);
    EXPECT_EQ(done.lastError()->description(), QStringLiteral("no right"));
    EXPECT_TRUE(docserver.objectRanges().isEmpty());

    // Something that is not an item: no, and the handle is never called.
    const std::shared_ptr<DVFileCache> record = item(path)->dvFileCache();
    // The count stays at the 1 left by the refusal above, so for a wrong kind of object the false
    // result is the sole answer.
    EXPECT_FALSE(DVFileTransmitter::downloadFile1(record, done.handle()));
    EXPECT_EQ(done.calls.load(), 1);
}

TEST_F(WholeFileDownloadTest, AnErrorAnswerIsNeverStoredAsTheDocument)
{
    const QString path = serverFile(QStringLiteral("error.bin"), 1000);
    for (Fault::Kind kind : {Fault::Kind::Error, Fault::Kind::ShortBody}) {
        // Drops the fault of the previous round, so the second round meets the short body alone.
        docserver.server().faults().clear();
        Fault fault;
        fault.target = QStringLiteral("object");
        fault.kind = kind;
        fault.times = 0;
        docserver.addFault(fault);
        Completion done;
        // Starting succeeds for both kinds, since the fault sits on the object transfer; the
        // failure is reported through the handle.
        ASSERT_TRUE(DVFileTransmitter::downloadFile1(item(path), done.handle()));
        ASSERT_TRUE(waitUntil([&] { return done.calls.load() == 1; }));
        EXPECT_TRUE(done.lastError());
        // Full length and all zeros: neither the error's body nor the part of a short answer has
        // reached the cache file.
        EXPECT_EQ(cacheFileBytes(path), QByteArray(1000, '\0'));
        // No half-written download is left beside it.
        EXPECT_EQ(QDir(QFileInfo(item(path)->backupPath()).absolutePath())
                      .entryList({QStringLiteral("*.download-*")}, QDir::Files | QDir::Hidden)
                      .size(),
                  0);
    }
}

TEST_F(WholeFileDownloadTest, ADownloadThatCannotBePutInPlaceIsKeptWhereTheUserFindsIt)
{
    const QString path = serverFile(QStringLiteral("report.pdf"), 5000);
    // The cache path is taken by a folder with something in it: the rename cannot replace it.
    const QString cachePath = item(path)->backupPath();
    // The file has to go first, because mkpath cannot make a folder where a file stands.
    ASSERT_TRUE(QFile::remove(cachePath));
    ASSERT_TRUE(QDir().mkpath(cachePath + QStringLiteral("/inside")));
    Completion done;
    ASSERT_TRUE(DVFileTransmitter::downloadFile1(item(path), done.handle()));
    ASSERT_TRUE(waitUntil([&] { return done.calls.load() == 1; }));
    // The handle reports an error although the bytes were saved, and its description names the
    // place where they are kept.
    ASSERT_TRUE(done.lastError());
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString kept = downloads + QStringLiteral("/report.pdf");
    EXPECT_TRUE(done.lastError()->description().contains(kept)) << done.lastError()->description().toStdString();
    EXPECT_EQ(readFile(kept), content(5000));
}

TEST_F(WholeFileDownloadTest, UnsentContentIsNeverDownloadedOver)
{
    const QString path = serverFile(QStringLiteral("edited.txt"), 1000);
    ASSERT_TRUE(writeFile(item(path)->backupPath(), "my edit"));
    // State 5, a failed upload, is enough to make the content count as unsent; no upload record is
    // needed.
    item(path)->setSyncState(5);
    ASSERT_TRUE(manager->saveChanges());
    Completion done;
    EXPECT_FALSE(DVFileTransmitter::downloadFile1(item(path), done.handle()));
    EXPECT_EQ(done.calls.load(), 1);
    EXPECT_EQ(cacheFileBytes(path), QByteArray("my edit"));
    // The refusal comes from the local state before the server is asked, and the handle still
    // hears of it once.
    EXPECT_EQ(docserver.requestCount(QStringLiteral("file.osdownload")), 0);
}

TEST_F(WholeFileDownloadTest, AnEditThatArrivesDuringTheTransferIsKept)
{
    const QString path = serverFile(QStringLiteral("racing.bin"), 300000);
    Fault slow;
    slow.target = QStringLiteral("object");
    slow.kind = Fault::Kind::Delay;
    // Holds the object back for 1.5 seconds, so that the write and its record below are in place
    // before the download finishes.
    slow.delayMs = 1500;
    docserver.addFault(slow);
    Completion done;
    ASSERT_TRUE(DVFileTransmitter::downloadFile1(item(path), done.handle()));

    // The user writes into the file while its bytes are on the way, as the volume does.
    ASSERT_TRUE(writeFile(item(path)->backupPath(), "written meanwhile"));
    // The download was allowed to start because nothing was unsent then. This record makes the
    // content unsent midway, so the check at the start alone would not protect it.
    ASSERT_TRUE(DVFileCacheManager::recordPendingEdit(item(path)));

    ASSERT_TRUE(waitUntil([&] { return done.calls.load() == 1; }, 20000));
    // The caller is told that the download did not land, so keeping the edit does not pass for a
    // success.
    EXPECT_TRUE(done.lastError());
    EXPECT_EQ(cacheFileBytes(path), QByteArray("written meanwhile"));
    // Nothing of the download is left beside the cache file.
    EXPECT_EQ(QDir(QFileInfo(item(path)->backupPath()).absolutePath()).entryList({QStringLiteral(".*.download-*")}, QDir::Files | QDir::Hidden),
              QStringList());
}
