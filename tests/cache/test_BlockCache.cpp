// The block cache against the local document server: spans, ranged requests, read-ahead, bitmaps, the
// held ready-signed request, and the faults a server or a network can throw at it.
#include "tests/cache/CacheFixture.h"

#include "cache/AuthRequest.h"
#include "cache/DVBlockBitmap.h"
#include "cache/DVFileServiceRequest.h"
#include "cache/HeldCacheFile.h"
#include "docserver/ServerContext.h"
#include "session/DVError.h"
#include "store/FileSystem/DVFileUpload.h"

#include <QFile>
#include <QFileInfo>
#include <optional>
#include <cerrno>
#include <thread>
#include <unistd.h>

using namespace TestSupport;

namespace {

// Makes a fault that hits the object requests of one document only, so other files of the same
// test are served normally. With times at 0 it stays in force until the faults are cleared; a
// positive number lets it run out, so that a retry succeeds.
Fault objectFault(Fault::Kind kind, const QString& docid, int times = 0)
{
    Fault fault;
    fault.target = QStringLiteral("object");
    fault.kind = kind;
    fault.docid = docid;
    fault.times = times;
    // Only this kind answers with an error code; the others spoil the reply itself and leave the
    // field at its default.
    if (kind == Fault::Kind::Error)
        fault.errcode = 500000;
    return fault;
}

} // namespace

// The cache is one shared instance for the whole process, while each test gets its own server,
// files and item store from the base class. Read-aheads run in the background, so a test has to
// call waitForReadAheads() before it looks at bitmaps, requests or cache files that a read-ahead
// may still change.
class BlockCacheTest : public ServerCacheTest {
protected:
    DVFileCacheManager& cache = DVFileCacheManager::sharedInstance();
};

TEST_F(BlockCacheTest, OpenMakesOneMissingMarkPerBlockAtTheRevision)
{
    // With blocks of 65536 bytes, 200000 bytes need four: three full ones up to 196608 and a last
    // one of 3392 bytes. Many tests below use this size for its short last block.
    const QString path = serverFile(QStringLiteral("report.bin"), 200000);
    EXPECT_EQ(bitmapOf(path), QByteArray("0000"));
    const std::shared_ptr<DVFileCache> record = item(path)->dvFileCache();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->blockNumber(), 4);
    // The record remembers the revision its blocks belong to; later reads compare against it so
    // that two revisions are never mixed.
    EXPECT_EQ(record->cRev(), item(path)->rev());
    // The cache file has its full length before any byte is fetched. Its size therefore says
    // nothing about what is present; only the bitmap does.
    EXPECT_EQ(QFile(item(path)->backupPath()).size(), 200000);
    // Neither the group nor others may read the bitmap file.
    EXPECT_EQ(QFile(record->bitmap()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

TEST_F(BlockCacheTest, AReadFetchesItsMissingSpanInOneRequestAndTheNextBlockAhead)
{
    const QString path = serverFile(QStringLiteral("report.bin"), 200000);
    const QByteArray expected = content(200000);

    // Offset 70000 lies in block 1, which runs from 65536 to 131071, and the read ends at 74095 in
    // the same block. The 4096 bytes therefore grow to that one whole block.
    const DVFileCacheManager::MissingSpan span = cache.checkStatusAndGetSize(4096, 70000, item(path));
    EXPECT_EQ(span.newStartOffset, 65536);
    EXPECT_EQ(span.newSize, 65536u);
    std::optional<DVError> error;
    EXPECT_EQ(readRange(path, 4096, 70000, &error), expected.mid(70000, 4096));
    EXPECT_FALSE(error) << error->debugDescription().toStdString();
    // The read returns before the block after it has arrived; without this wait the bitmap could
    // still be 0100.
    ASSERT_TRUE(cache.waitForReadAheads(5000));
    EXPECT_EQ(bitmapOf(path), QByteArray("0110"));
    QStringList ranges = docserver.objectRanges();
    // The log may hold the read and its read-ahead in either order. Sorting is by text, which is
    // why 131072 comes before 65536.
    ranges.sort();
    EXPECT_EQ(ranges, (QStringList{"bytes=131072-196607", "bytes=65536-131071"}));
    // State 1 stands for a file that is only partly present; it becomes 3 further down, when the
    // last block is in.
    EXPECT_EQ(item(path)->syncState(), 1);

    // The whole file: one span from the first to the last missing block, present blocks included.
    EXPECT_EQ(cache.checkStatusAndGetSize(200000, 0, item(path)).newSize, 200000u);
    // Throws away the badges recorded so far, so that the check below sees only the one caused by
    // completing the file.
    badges->take();
    EXPECT_EQ(readRange(path, 200000, 0, &error), expected);
    ASSERT_TRUE(cache.waitForReadAheads(5000));
    EXPECT_FALSE(error);
    // The first two entries are the earlier block requests. Blocks 1 and 2 are fetched a second
    // time here, because one request over the whole span is made and not one for each gap.
    EXPECT_EQ(docserver.objectRanges().mid(2), QStringList{"bytes=0-199999"});
    EXPECT_EQ(bitmapOf(path), QByteArray("1111"));
    EXPECT_EQ(item(path)->syncState(), 3);
    // Completing the file refreshes its badge exactly once, although the read covered four blocks.
    EXPECT_EQ(badges->take(), QStringList{"file " + path});
    EXPECT_EQ(cacheFileBytes(path), expected);

    // Everything present: nothing is fetched.
    EXPECT_EQ(cache.checkStatusAndGetSize(200000, 0, item(path)).newSize, 0u);
    EXPECT_EQ(readRange(path, 1000, 5000), expected.mid(5000, 1000));
    // Two block requests and the one for the whole file: the read just before it came from the
    // cache file alone.
    EXPECT_EQ(docserver.objectRanges().size(), 3);
    // No log line carries the signature of an object URL.
    EXPECT_FALSE(logContains(QStringLiteral("signature=")));
}

TEST_F(BlockCacheTest, SpansEndAtTheFilesLastByte)
{
    const QString path = serverFile(QStringLiteral("report.bin"), 200000);
    // Offset 199000 is in block 3, which starts at 196608. A full block would end at 262143, so
    // the request has to be cut at byte 199999.
    EXPECT_EQ(readRange(path, 100, 199000), content(200000).mid(199000, 100));
    ASSERT_TRUE(cache.waitForReadAheads(5000));
    // No read-ahead follows the last block.
    EXPECT_EQ(docserver.objectRanges(), QStringList{"bytes=196608-199999"});
    EXPECT_EQ(bitmapOf(path), QByteArray("0001"));

    // The smallest file with content: the read asks for 4096 bytes and gets the one that exists.
    // Both ends of an HTTP range are included, so a single byte is written as 0-0.
    const QString tiny = serverFile(QStringLiteral("tiny.txt"), 1);
    EXPECT_EQ(readRange(tiny, 4096, 0), content(1));
    ASSERT_TRUE(cache.waitForReadAheads(5000));
    EXPECT_EQ(docserver.objectRanges().last(), QStringLiteral("bytes=0-0"));
    EXPECT_EQ(bitmapOf(tiny), QByteArray("1"));
    EXPECT_EQ(item(tiny)->syncState(), 3);
}

// Each fault spoils every object request of the file; afterwards the cache is as it was, and once the
// fault is gone the same read works.
TEST_F(BlockCacheTest, AFailedFetchLeavesTheCacheAsItWas)
{
    // Four ways for a reply to be useless: an error, a body that stops early, a lost connection,
    // and a success status with a page in place of the content.
    const struct {
        const char* name;
        Fault::Kind kind;
    } faults[] = {
        {"error-page", Fault::Kind::Error},
        {"short-body", Fault::Kind::ShortBody},
        {"dropped", Fault::Kind::Drop},
        {"html-200", Fault::Kind::NotJson},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        // Each fault gets a file of its own, so no case starts with blocks that the retry of the
        // one before has fetched.
        const QString name = QString::fromLatin1(fault.name) + QStringLiteral(".bin");
        const QString path = serverFile(name, 200000);
        docserver.addFault(objectFault(fault.kind, item(path)->identifier()));

        std::optional<DVError> error;
        EXPECT_TRUE(readRange(path, 4096, 70000, &error).isEmpty());
        ASSERT_TRUE(cache.waitForReadAheads(5000));
        EXPECT_TRUE(error);
        EXPECT_EQ(bitmapOf(path), QByteArray("0000"));
        // Checks the bytes and not just the marks: what did arrive of a broken reply must not be
        // left in the cache file, which still holds the zeros it was made with.
        EXPECT_EQ(cacheFileBytes(path), QByteArray(200000, '\0'));
        EXPECT_EQ(item(path)->syncState(), 1);

        // Only the fault is removed; the item and its cache record stay as the failure left them,
        // so the retry shows that nothing in them blocks a later read.
        docserver.server().faults().clear();
        EXPECT_EQ(readRange(path, 4096, 70000, &error), content(200000).mid(70000, 4096));
        EXPECT_FALSE(error);
        ASSERT_TRUE(cache.waitForReadAheads(5000));
        EXPECT_EQ(bitmapOf(path), QByteArray("0110"));
    }
}

TEST_F(BlockCacheTest, AServerThatIgnoresTheRangeIsTakenOnlyWithTheWholeObject)
{
    // The fault makes the server answer a ranged request with the complete object, from which the
    // cache has to cut the bytes it asked for.
    const QString path = serverFile(QStringLiteral("whole.bin"), 200000);
    docserver.addFault(objectFault(Fault::Kind::WholeObject, item(path)->identifier()));
    std::optional<DVError> error;
    EXPECT_EQ(readRange(path, 4096, 70000, &error), content(200000).mid(70000, 4096));
    EXPECT_FALSE(error);
    ASSERT_TRUE(cache.waitForReadAheads(5000));
    // The reply contained all four blocks, yet only the block asked for and the one read ahead are
    // marked.
    EXPECT_EQ(bitmapOf(path), QByteArray("0110"));
    const QByteArray bytes = cacheFileBytes(path);
    // These 131072 bytes are blocks 1 and 2. Had the body been written from its own first byte,
    // the start of the file would stand at 65536.
    EXPECT_EQ(bytes.mid(65536, 131072), content(200000).mid(65536, 131072));
    // Block 0 was in the reply too but was not asked for, so it stays zero, in agreement with its
    // missing mark.
    EXPECT_EQ(bytes.left(65536), QByteArray(65536, '\0'));
}

TEST_F(BlockCacheTest, AFailedRangedRequestDropsTheHeldRequest)
{
    // A file of a single block has no read-ahead, so the request counts below come from the two
    // reads alone.
    const QString path = serverFile(QStringLiteral("one-block.txt"), 1000);
    docserver.addFault(objectFault(Fault::Kind::Error, item(path)->identifier(), 1));
    std::optional<DVError> error;
    readRange(path, 100, 0, &error);
    EXPECT_TRUE(error);
    EXPECT_EQ(docserver.requestCount(QStringLiteral("file.osdownload")), 1);
    EXPECT_EQ(readRange(path, 100, 0, &error), content(1000).left(100));
    EXPECT_FALSE(error);
    // The second read has to ask for a new ready-signed request. Had the failed one still been
    // held, the count would have stayed at 1.
    EXPECT_EQ(docserver.requestCount(QStringLiteral("file.osdownload")), 2);
    EXPECT_EQ(bitmapOf(path), QByteArray("1"));
}

TEST_F(BlockCacheTest, TheHeldRequestServesEveryThreadAndIsKeptPerRevision)
{
    const QString path = serverFile(QStringLiteral("shared.bin"), 200000);
    // Starts with the last block, which has no read-ahead after it, so just one object request is
    // made before the other thread begins.
    EXPECT_EQ(readRange(path, 100, 199000), content(200000).mid(199000, 100));
    onThread([&] {
        // Another thread, its own context and item object: the same held request.
        const std::shared_ptr<DVItem> mine = manager->itemWithDisplayPath(path);
        std::optional<DVError> error;
        cache.downloadBlockWithItem(mine, 65536, 0, nullptr, &error);
        EXPECT_FALSE(error);
    });
    ASSERT_TRUE(cache.waitForReadAheads(5000));
    // One ready-signed request served three object requests: block 3 from the first read, block 0
    // from the thread, and block 1 read ahead after it.
    EXPECT_EQ(docserver.requestCount(QStringLiteral("file.osdownload")), 1);
    EXPECT_EQ(bitmapOf(path), QByteArray("1101"));

    // A listing brings another revision while the cache holds the old one: nothing is asked for it, and
    // no block of another revision is mixed into the cache.
    const std::shared_ptr<DVItem> file = item(path);
    // Changes the item only; its cache record still carries the revision the present blocks came
    // from.
    file->setRev(QStringLiteral("other-revision"));
    ASSERT_TRUE(manager->saveChanges());
    std::optional<DVError> error;
    // Offset 140000 is in block 2, the one still missing, so the read cannot be answered from the
    // cache and has to fail.
    EXPECT_TRUE(readRange(path, 100, 140000, &error).isEmpty());
    EXPECT_TRUE(error);
    ASSERT_TRUE(cache.waitForReadAheads(5000));
    EXPECT_EQ(docserver.requestCount(QStringLiteral("file.osdownload")), 1);
    EXPECT_EQ(bitmapOf(path), QByteArray("1101"));
    EXPECT_EQ(docserver.objectRanges().size(), 3);
}

TEST_F(BlockCacheTest, AnExpiredSignatureIsRefreshedOnce)
{
    // One block again, so that no read-ahead adds to the numbers below.
    const QString path = serverFile(QStringLiteral("expiring.txt"), 1000);
    // A ready-signed request that has already expired is held for the item.
    docserver.server().context().options.objectUrlLifetimeSeconds = -60;
    // The test fetches a request itself, already past its lifetime when it is issued. This counts
    // as the first of the osdownload calls checked below.
    std::optional<DVError> error;
    const std::optional<QVariantMap> reply = DVFileServiceRequest::post(
        QStringLiteral("osdownload"), QVariantMap{{"docid", item(path)->identifier()}}, &error);
    ASSERT_TRUE(reply);
    const QVariantMap expired = AuthRequest::dictionaryWithAuthRequestArray(reply->value("authrequest").toList());
    // Held under the item's present revision, since a held request is kept per revision and one
    // for another would not be used for this read.
    item(path)->setHeldDownloadRequest(expired, item(path)->rev());

    // The server still hands out expired ones: one new request, then the read fails.
    EXPECT_TRUE(readRange(path, 100, 0, &error).isEmpty());
    EXPECT_TRUE(error);
    // The call made by the test and one refresh by the read. A cache that kept refreshing for as
    // long as the signature was refused would go past 2.
    EXPECT_EQ(docserver.requestCount(QStringLiteral("file.osdownload")), 2);
    // One object request with the expired signature and one with its replacement, which had
    // expired as well.
    EXPECT_EQ(docserver.objectRanges().size(), 2);
    EXPECT_EQ(bitmapOf(path), QByteArray("0"));

    // The expired request is put back because the failed read changed what was held; the second
    // half has to start from the same state as the first.
    item(path)->setHeldDownloadRequest(expired, item(path)->rev());
    docserver.server().context().options.objectUrlLifetimeSeconds = 3600;
    EXPECT_EQ(readRange(path, 100, 0, &error), content(1000).left(100));
    EXPECT_FALSE(error);
    // A single refresh is again all that happens, and this time the new signature is valid and the
    // read succeeds.
    EXPECT_EQ(docserver.requestCount(QStringLiteral("file.osdownload")), 3);
    EXPECT_EQ(bitmapOf(path), QByteArray("1"));
}

TEST_F(BlockCacheTest, ARequestNotFitToReplayIsNeverSent)
{
    const QString path = serverFile(QStringLiteral("guarded.txt"), 1000);
    std::optional<DVError> error;
    const std::optional<QVariantMap> reply =
        DVFileServiceRequest::post(QStringLiteral("osdownload"), QVariantMap{{"docid", item(path)->identifier()}}, &error);
    ASSERT_TRUE(reply);
    // The valid description all four variants are copied from. Each differs from it in one entry,
    // so a refusal can only come from that entry.
    const QVariantMap good = AuthRequest::dictionaryWithAuthRequestArray(reply->value("authrequest").toList());

    QVariantMap post = good;
    post.insert(AuthRequest::KeyMethod, "POST");
    QVariantMap file = good;
    file.insert(AuthRequest::KeyURL, "file:///etc/passwd");
    QVariantMap smuggled = good;
    // A line break in a header value would end the header early and turn the rest into a second
    // one, here another Host.
    smuggled.insert("X-Note", "a\r\nHost: elsewhere");
    QVariantMap badName = good;
    // HTTP allows no space inside a header name.
    badName.insert("X Note", "a");
    for (const QVariantMap& description : {post, file, smuggled, badName}) {
        item(path)->setHeldDownloadRequest(description, item(path)->rev());
        EXPECT_TRUE(readRange(path, 100, 0, &error).isEmpty());
        EXPECT_TRUE(error);
    }
    // The refusal comes before anything is sent, and the cache does not quietly fetch a good
    // request to replace the bad one either, since that would have left an object request in the
    // log.
    EXPECT_TRUE(docserver.objectRanges().isEmpty());
    EXPECT_EQ(bitmapOf(path), QByteArray("0"));
}

TEST_F(BlockCacheTest, TheBitmapNeverClaimsBytesTheCacheFileLacks)
{
    const QString path = serverFile(QStringLiteral("claims.bin"), 200000);
    const std::shared_ptr<DVItem> file = item(path);
    // Marked complete, but the cache file holds only 70,000 bytes.
    ASSERT_TRUE(DVBlockBitmap::write(file->dvFileCache()->bitmap(), "1111"));
    // The item is marked complete as well, so that the check cannot lean on the state and has to
    // compare the bitmap with the real size of the cache file.
    file->setSyncState(3);
    ASSERT_TRUE(manager->saveChanges());
    ASSERT_EQ(::truncate(QFile::encodeName(file->backupPath()).constData(), 70000), 0);

    // 70000 bytes hold block 0 completely and only 4464 bytes of block 1. A partly held block
    // counts as missing, so the span starts at 65536 and runs to the end of the file.
    const DVFileCacheManager::MissingSpan span = cache.checkStatusAndGetSize(200000, 0, file);
    EXPECT_EQ(span.newStartOffset, 65536);
    EXPECT_EQ(span.newSize, quint64(200000 - 65536));
    // Merely asking for the span corrects the bitmap on disk, and the state falls back from 3 to 1
    // with it.
    EXPECT_EQ(bitmapOf(path), QByteArray("1000"));
    EXPECT_EQ(item(path)->syncState(), 1);

    // The cache file has gone altogether: nothing counts as present, and the read says so.
    ASSERT_TRUE(QFile::remove(file->backupPath()));
    std::optional<DVError> error;
    EXPECT_TRUE(readRange(path, 100, 0, &error).isEmpty());
    ASSERT_TRUE(error);
    // The caller gets the file system's own error for a missing file, not a download failure.
    EXPECT_EQ(error->code(), ENOENT);
    EXPECT_EQ(bitmapOf(path), QByteArray("0000"));

    // A bitmap that is no bitmap counts as all missing too.
    const QString other = serverFile(QStringLiteral("garbled.bin"), 200000);
    ASSERT_TRUE(writeFile(item(other)->dvFileCache()->bitmap(), "1x"));
    // Neither the length nor the second character fits a bitmap of four blocks. All blocks are
    // then taken as missing, so a read of 100 bytes asks for the whole first block.
    EXPECT_EQ(cache.checkStatusAndGetSize(100, 0, item(other)).newSize, 65536u);
    EXPECT_EQ(bitmapOf(other), QByteArray("0000"));
}

TEST_F(BlockCacheTest, WithoutTheDownloadRightAReadIsRefused)
{
    // These flags are the full rights without 0x40, the one a read of server content needs.
    const QString path = serverFile(QStringLiteral("secret.bin"), 1000, 0x100 | 0x400);
    std::optional<DVError> error;
    EXPECT_TRUE(readRange(path, 100, 0, &error).isEmpty());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), NSPOSIXErrorDomain);
    // The refusal arrives as a POSIX error, a form a volume can pass on to the program that is
    // reading.
    EXPECT_EQ(error->code(), EACCES);
    readRange(path, 100, 0, &error);
    // Two refused reads show a single alert: a program that keeps trying must not open one window
    // after another.
    EXPECT_EQ(alerts->take(), QStringList{"DVDownload 403002"});
    // The decision is made from the item's flags alone; the server is not even asked for a
    // ready-signed request.
    EXPECT_EQ(docserver.requestCount(QStringLiteral("file.osdownload")), 0);
    EXPECT_TRUE(docserver.objectRanges().isEmpty());
    EXPECT_EQ(bitmapOf(path), QByteArray("0"));
}

TEST_F(BlockCacheTest, AFileTheUserSavedReadsBackWhateverItsRightsFlags)
{
    // The rights a file made on the volume is given (no download right among them), and the upload
    // record of its save, done.
    const QString path = serverFile(QStringLiteral("mine.bin"), 1000, 0x400);
    // Same kind of missing right as in the test before; what lets this read through is the upload
    // record, which marks the content as the user's own.
    const std::shared_ptr<DVFileUpload> record = DVFileCacheManager::getNewDVFileUploadWithDVItem(item(path));
    ASSERT_TRUE(record);
    record->setStatus(2);
    record->setNeedUpload(false);
    // Saved to the store, because code that looks the item up in another context sees only saved
    // changes.
    ASSERT_TRUE(manager->saveChanges());
    std::optional<DVError> error;
    EXPECT_EQ(readRange(path, 1000, 0, &error), content(1000));
    EXPECT_FALSE(error);
    EXPECT_TRUE(alerts->take().isEmpty());
}

TEST_F(BlockCacheTest, ServerRefusalsShowOneAlertAndSessionEndsTerminate)
{
    const QString path = serverFile(QStringLiteral("refused.txt"), 1000);
    Fault noRight;
    noRight.target = QStringLiteral("file.osdownload");
    noRight.errcode = 403002;
    noRight.times = 1;
    docserver.addFault(noRight);
    std::optional<DVError> error;
    readRange(path, 100, 0, &error);
    ASSERT_TRUE(error);
    // The server's code 403002 reaches the reader as EACCES, the same error as a refusal decided
    // from the flags, while the alert keeps the server's number.
    EXPECT_EQ(error->code(), EACCES);
    EXPECT_EQ(alerts->take(), QStringList{"DVDownload 403002"});

    const QString other = serverFile(QStringLiteral("gone.txt"), 1000);
    // A copy that keeps the target and changes the code. With times at 0 it is still in force for
    // the second read further down.
    Fault gone = noRight;
    gone.errcode = 404027;
    gone.times = 0;
    docserver.addFault(gone);
    readRange(other, 100, 0, &error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 404027);
    readRange(other, 100, 0, &error);
    // Two failed reads give one alert and one request to terminate, in that order. The list holds
    // nothing of the first file because take() emptied it.
    EXPECT_EQ(alerts->take(), (QStringList{"DVDownload 404027", "terminate"}));
    EXPECT_EQ(bitmapOf(other), QByteArray("0"));
}

TEST_F(BlockCacheTest, AFailedFetchChangesNoSyncState)
{
    const QString path = serverFile(QStringLiteral("slow.txt"), 1000);
    Fault slow = objectFault(Fault::Kind::Error, item(path)->identifier(), 1);
    // The delay keeps the request open long enough for the state to be changed while the fetch is
    // still under way.
    slow.delayMs = 400;
    docserver.addFault(slow);
    // The thread looks the item up for itself, as in the other tests with threads, and does not
    // share the object the test changes below.
    std::thread reader([&] {
        const std::shared_ptr<DVItem> mine = manager->itemWithDisplayPath(path);
        std::optional<DVError> error;
        cache.downloadBlockWithItem(mine, 1000, 0, nullptr, &error);
        EXPECT_TRUE(error);
    });
    // Meanwhile the upload of an edit starts.
    ASSERT_TRUE(waitUntil([&] { return docserver.objectRanges().size() == 1; }));
    item(path)->setSyncState(2);
    ASSERT_TRUE(manager->saveChanges());
    // The state is checked only after the failed fetch has run its whole course, since it is the
    // handling of the failure that could overwrite it.
    reader.join();
    // State 2 was set by the other side during the fetch. A failure that put back the state seen
    // at its start would lose it.
    EXPECT_EQ(item(path)->syncState(), 2);
}

TEST_F(BlockCacheTest, ParallelReadsOfOneFileKeepItConsistent)
{
    // 16 full blocks and one of 123 bytes, 17 in all, so the short last block is part of the
    // contest too.
    const qint64 size = 16 * 65536 + 123;
    const QString path = serverFile(QStringLiteral("busy.bin"), size);
    const QByteArray expected = content(size);
    std::vector<std::thread> readers;
    for (int t = 0; t < 6; ++t) {
        readers.emplace_back([&, t] {
            // Each thread takes every sixth piece of 9000 bytes, starting at its own: thread 1
            // reads at 9000, 63000, 117000 and so on. Together they cover the file without gaps,
            // and as about seven pieces fit in a block, several threads keep wanting the same one.
            for (qint64 offset = t * 9000; offset < size; offset += 6 * 9000) {
                const std::shared_ptr<DVItem> mine = manager->itemWithDisplayPath(path);
                const auto span = cache.checkStatusAndGetSize(9000, offset, mine);
                std::optional<DVError> error;
                // Another thread or a read-ahead may already have brought the block, in which case
                // the span is empty and there is nothing to fetch.
                if (span.newSize > 0)
                    cache.downloadBlockWithItem(mine, span.newSize, span.newStartOffset, nullptr, &error);
                EXPECT_FALSE(error);
            }
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    ASSERT_TRUE(cache.waitForReadAheads(10000));
    EXPECT_EQ(bitmapOf(path), QByteArray(17, '1'));
    // The bitmap alone would not show two writers mixing their bytes, so the whole content is
    // compared.
    EXPECT_EQ(cacheFileBytes(path), expected);
    EXPECT_EQ(item(path)->syncState(), 3);
}

TEST(AuthRequestTest, TheArrayBecomesMethodUrlAndHeaders)
{
    const QVariantMap description = AuthRequest::dictionaryWithAuthRequestArray(
        {"GET", "https://store.example/obj?sig=1", "x-date: Mon, 1 Jan: noon", "no separator here"});
    EXPECT_EQ(AuthRequest::method(description), QStringLiteral("GET"));
    EXPECT_EQ(AuthRequest::url(description), QStringLiteral("https://store.example/obj?sig=1"));
    // The header is split at its first colon only; the second one belongs to the value.
    EXPECT_EQ(description.value("x-date").toString(), QStringLiteral("Mon, 1 Jan: noon"));
    // Method, URL and one header: the entry without a colon is dropped and does not spoil the
    // rest.
    EXPECT_EQ(description.size(), 3);
    // Without a URL there is no request to describe, so the result is empty and not half filled.
    EXPECT_TRUE(AuthRequest::dictionaryWithAuthRequestArray({"GET"}).isEmpty());
}

TEST(BlockBitmapTest, MarkingWritesInPlaceOrReplacesAFileOfAnotherSize)
{
    TestSupport::ScratchFolder folder;
    const QString path = folder.filePath(QStringLiteral("bitmap"));
    // The range includes both ends: 1 to 2 marks two blocks. From -3 to 9 over five blocks it is
    // cut to 0 to 4.
    const struct {
        QByteArray onDisk;
        qint64 first;
        qint64 last;
        QByteArray expected;
    } cases[] = {
        {"00000", 1, 2, "01100"},
        {"10001", -3, 9, "11111"},  // clamped to the bitmap
        {"000", 1, 1, "01000"},     // the file is shorter than the bits: replaced whole
        {"00000", 3, 2, "00000"},   // an empty range marks nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.onDisk.toStdString());
        ASSERT_TRUE(TestSupport::writeFile(path, c.onDisk));
        QByteArray bits(5, DVBlockBitmap::missing);
        // The bits in memory start as the file's content when the lengths agree. For the
        // three-byte file they stay all missing, so marking block 1 has to give 01000 on disk,
        // with nothing taken over from the file.
        if (c.onDisk.size() == bits.size())
            bits = c.onDisk;
        ASSERT_TRUE(DVBlockBitmap::markPresent(path, &bits, c.first, c.last));
        // The caller's copy and the file have to change together; a caller that went on with old
        // bits would fetch blocks again.
        EXPECT_EQ(bits, c.expected);
        EXPECT_EQ(DVBlockBitmap::read(path).value_or(QByteArray()), c.expected);
    }
}

TEST(BlockBitmapTest, ANewBitmapFileIsFilledAndAnyOtherIsReplacedWhole)
{
    TestSupport::ScratchFolder folder;
    const QString path = folder.filePath(QStringLiteral("bitmap"));
    // An empty file and no file are different cases, which is why the content is optional: a
    // bitmap can be written into a file just made for it, or has to make its own.
    const struct {
        std::optional<QByteArray> onDisk; // nullopt: no file
        QByteArray bits;
    } cases[] = {
        {QByteArray(), "111"},      // just made: written in place
        {QByteArray("0000000"), "11"}, // an older, longer bitmap: nothing of it is left
        {std::nullopt, "10"},        // no file at all
        {QByteArray(), ""},          // an empty file's bitmap
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.onDisk.value_or("(none)").toStdString());
        // The path is shared by all cases, so the file of the one before has to go, above all for
        // the case that needs none.
        QFile::remove(path);
        if (c.onDisk) {
            ASSERT_TRUE(TestSupport::writeFile(path, *c.onDisk));
        }
        ASSERT_TRUE(DVBlockBitmap::writeNew(path, c.bits));
        // The last case expects an empty bitmap. The text for a failed read keeps that apart from
        // a file that could not be read at all.
        EXPECT_EQ(DVBlockBitmap::read(path).value_or(QByteArray("(unreadable)")), c.bits);
        // The size shows that nothing is left behind the new bits when the older bitmap was
        // longer.
        EXPECT_EQ(QFileInfo(path).size(), c.bits.size());
    }
}

TEST(HeldCacheFileTest, WritesFollowTheFileAtThePath)
{
    TestSupport::ScratchFolder folder;
    const QString path = folder.filePath(QStringLiteral("cache"));
    const QString kept = folder.filePath(QStringLiteral("kept"));
    ASSERT_TRUE(TestSupport::writeFile(path, "aaaa"));
    // One object is used for the whole test while the file under its path is written to, replaced
    // and finally removed.
    HeldCacheFile held(path);
    ASSERT_EQ(held.size(), 4);
    ASSERT_TRUE(held.writeAt(0, "b"));
    EXPECT_EQ(TestSupport::readFile(path), QByteArray("baaa"));

    // A safe save puts another file at the path: the next write goes there, the old file keeps its bytes.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()), 0);
    ASSERT_TRUE(TestSupport::writeFile(folder.filePath(QStringLiteral("new")), "cccccc"));
    // rename() puts the new file at the path in one step. The old one lives on under its second
    // name, so a write that went to the wrong file would be seen there.
    ASSERT_EQ(::rename(QFile::encodeName(folder.filePath(QStringLiteral("new"))).constData(), QFile::encodeName(path).constData()), 0);
    // The size is already that of the new file, 6 and not 4, before anything has been written to
    // it.
    ASSERT_EQ(held.size(), 6);
    ASSERT_TRUE(held.writeAt(5, "d"));
    EXPECT_EQ(TestSupport::readFile(path), QByteArray("cccccd"));
    EXPECT_EQ(TestSupport::readFile(kept), QByteArray("baaa"));

    // A bitmap marked through a held file that another writer replaced whole.
    QByteArray bits(6, DVBlockBitmap::missing);
    ASSERT_TRUE(DVBlockBitmap::write(path, bits));
    // Marks blocks 2 and 3 through the same held object, which last wrote to the file before it
    // was given its new content.
    ASSERT_TRUE(DVBlockBitmap::markPresent(path, &bits, 2, 3, &held));
    EXPECT_EQ(DVBlockBitmap::read(path).value_or(QByteArray()), QByteArray("001100"));

    ASSERT_TRUE(QFile::remove(path));
    // With no file at the path the size is -1, which keeps a missing file apart from an empty one.
    EXPECT_EQ(held.size(), -1);
}
