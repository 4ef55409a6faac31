// The block cache's rules for edits against the local document server: what a write, a cut, an
// extension and an exchange fetch first, how the bitmap follows the cache file, and what the fetch
// before an upload adds. Each case runs its steps on a file never read, then on an in-memory model of the
// expected bytes (the server's bytes plus the edits), and after the upload fetch the cache file is the model.
#include "tests/cache/CacheFixture.h"

#include "cache/CacheFiles.h"
#include "cache/DVBlockBitmap.h"
#include "cache/DVBlockCache.h"
#include "cache/DVItemLocks.h"
#include "docserver/ServerContext.h"
#include "session/DVError.h"
#include "store/FileSystem/DVFileCache.h"

#include <QFile>
#include <thread>
#include <unistd.h>

using namespace TestSupport;

namespace {

constexpr qint64 kServerSize = 200000; // four blocks, the last one 3,392 bytes

struct Step {
    enum class Kind { Write, Truncate, Exchange };
    Kind kind;
    qint64 offset; // Write: where; Truncate and Exchange: the new length
    qint64 size = 0;
    char fill = 'u';
};

Step write(qint64 offset, qint64 size, char fill = 'u')
{
    return {Step::Kind::Write, offset, size, fill};
}
Step cut(qint64 length)
{
    return {Step::Kind::Truncate, length};
}
Step exchange(qint64 length)
{
    return {Step::Kind::Exchange, length, 0, 'x'};
}

void applyToModel(QByteArray* model, const Step& step)
{
    switch (step.kind) {
    case Step::Kind::Write:
        if (model->size() < step.offset + step.size)
            model->append(QByteArray(step.offset + step.size - model->size(), '\0'));
        model->replace(step.offset, step.size, QByteArray(step.size, step.fill));
        break;
    case Step::Kind::Truncate:
        if (model->size() > step.offset)
            model->truncate(step.offset);
        else
            model->append(QByteArray(step.offset - model->size(), '\0'));
        break;
    case Step::Kind::Exchange:
        *model = QByteArray(step.offset, step.fill);
        break;
    }
}

} // namespace

class BlockCacheEditTest : public ServerCacheTest {
protected:
    // Runs the step on the cache file through the block cache; false when the block cache refused it.
    bool apply(const QString& path, const Step& step, std::optional<DVError>* error)
    {
        const std::shared_ptr<DVItem> file = item(path);
        const QString cacheFile = file->backupPath();
        switch (step.kind) {
        case Step::Kind::Write: {
            const QByteArray bytes(step.size, step.fill);
            return DVBlockCache::writeRange(file, step.offset, quint64(step.size),
                                            [&]() -> qint64 { return CacheFiles::writeAt(cacheFile, step.offset, bytes) ? step.size : -1; },
                                            error)
                == step.size;
        }
        case Step::Kind::Truncate:
            return DVBlockCache::truncateToSize(
                file, step.offset, [&] { return ::truncate(QFile::encodeName(cacheFile).constData(), step.offset) == 0; }, error);
        case Step::Kind::Exchange:
            return DVBlockCache::exchangeContents(
                file, [&] { return CacheFiles::writeAtomically(cacheFile, QByteArray(step.offset, step.fill)); });
        }
        return false;
    }
};

TEST_F(BlockCacheEditTest, EditsFetchOnlyTheBlocksAroundThemAndTheUploadFetchFillsTheRest)
{
    const struct {
        const char* name;
        QList<Step> steps;
        QStringList fetchedByEdits;
        QByteArray bitmap;
        QStringList fetchedForUpload;
    } cases[] = {
        {"write inside one block", {write(70000, 10)}, {"bytes=65536-131071"}, "0100",
         {"bytes=0-65535", "bytes=131072-199999"}},
        {"write across a border", {write(131072 - 50, 100)}, {"bytes=65536-196607"}, "0110",
         {"bytes=0-65535", "bytes=196608-199999"}},
        {"write of whole blocks", {write(65536, 2 * 65536)}, {}, "0110", {"bytes=0-65535", "bytes=196608-199999"}},
        {"write past the end", {write(210000, 10)}, {"bytes=196608-199999"}, "0001", {"bytes=0-196607"}},
        {"write far past the end", {write(300000, 10)}, {"bytes=196608-199999"}, "00011", {"bytes=0-196607"}},
        {"cut inside a block", {cut(100000)}, {"bytes=65536-131071"}, "01", {"bytes=0-65535"}},
        {"cut on a border", {cut(131072)}, {}, "00", {"bytes=0-131071"}},
        {"cut to nothing", {cut(0)}, {}, "", {}},
        {"extension", {cut(300000)}, {"bytes=196608-199999"}, "00011", {"bytes=0-196607"}},
        // An editor's "truncate, then rewrite": the cut blocks never come back.
        {"cut then write at the new end", {cut(100000), write(100000, 6)}, {"bytes=65536-131071"}, "01",
         {"bytes=0-65535"}},
        {"cut on a border then extend", {cut(65536), cut(150000)}, {}, "011", {"bytes=0-65535"}},
        {"exchange", {write(70000, 10), exchange(70000)}, {"bytes=65536-131071"}, "11", {}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = serverFile(QStringLiteral("edit-%1.bin").arg(index++), kServerSize);
        const int rangesBefore = int(docserver.objectRanges().size());
        QByteArray model = content(kServerSize);
        for (const Step& step : c.steps) {
            std::optional<DVError> error;
            ASSERT_TRUE(apply(path, step, &error)) << (error ? error->debugDescription().toStdString() : "");
            applyToModel(&model, step);
        }
        EXPECT_EQ(docserver.objectRanges().mid(rangesBefore), c.fetchedByEdits);
        EXPECT_EQ(bitmapOf(path), c.bitmap);
        EXPECT_EQ(QFile(item(path)->backupPath()).size(), model.size());

        const int rangesBeforeUpload = int(docserver.objectRanges().size());
        std::optional<DVError> error;
        ASSERT_TRUE(DVBlockCache::fetchForUpload(item(path), &error)) << error->debugDescription().toStdString();
        EXPECT_EQ(docserver.objectRanges().mid(rangesBeforeUpload), c.fetchedForUpload);
        EXPECT_FALSE(bitmapOf(path).contains('0'));
        EXPECT_EQ(cacheFileBytes(path), model);
    }
    EXPECT_TRUE(alerts->take().isEmpty());
}

TEST_F(BlockCacheEditTest, TheUploadFetchNeverJoinsTwoRevisions)
{
    const QString path = serverFile(QStringLiteral("moving.bin"), kServerSize);
    std::optional<DVError> error;
    ASSERT_TRUE(apply(path, write(70000, 10), &error));
    QByteArray edited = cacheFileBytes(path);

    // The server now serves another revision of the file: nothing of it enters the cache.
    const QByteArray next(kServerSize, 'n');
    const QString object = docserver.server().context().objects.putData(next);
    docserver.server().documents().replaceContent(item(path)->identifier(), object, next.size(), 1);
    item(path)->setHeldDownloadRequest({}, {});
    const int rangesBefore = int(docserver.objectRanges().size());
    EXPECT_FALSE(DVBlockCache::fetchForUpload(item(path), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(docserver.objectRanges().size(), rangesBefore);
    EXPECT_EQ(bitmapOf(path), QByteArray("0100"));
    EXPECT_EQ(cacheFileBytes(path), edited);

    // The item names a new revision while the cache still holds the old one: not even asked for.
    const int asked = docserver.requestCount(QStringLiteral("file.osdownload"));
    item(path)->setRev(QStringLiteral("a-newer-revision"));
    ASSERT_TRUE(manager->saveChanges());
    error.reset();
    EXPECT_FALSE(DVBlockCache::fetchForUpload(item(path), &error));
    EXPECT_TRUE(error);
    EXPECT_TRUE(readRange(path, 100, 0, &error).isEmpty());
    EXPECT_TRUE(error);
    EXPECT_EQ(docserver.requestCount(QStringLiteral("file.osdownload")), asked);
    EXPECT_EQ(cacheFileBytes(path), edited);
    // A write that needs the server's bytes around it is refused the same way, and changes nothing.
    error.reset();
    EXPECT_FALSE(apply(path, write(10, 5), &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(cacheFileBytes(path), edited);
    EXPECT_EQ(bitmapOf(path), QByteArray("0100"));
}

TEST_F(BlockCacheEditTest, AStreamThatStopsMidwayKeepsTheWholeBlocksOnly)
{
    const QString path = serverFile(QStringLiteral("halfway.bin"), kServerSize);
    Fault shortBody;
    shortBody.target = QStringLiteral("object");
    shortBody.kind = Fault::Kind::ShortBody;
    shortBody.docid = item(path)->identifier();
    docserver.addFault(shortBody);
    std::optional<DVError> error;
    // One request for the four blocks; the body ends after 100,000 bytes.
    EXPECT_FALSE(DVBlockCache::fetchForUpload(item(path), &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(docserver.objectRanges(), QStringList{"bytes=0-199999"});
    EXPECT_EQ(bitmapOf(path), QByteArray("1000"));
    EXPECT_EQ(cacheFileBytes(path).left(65536), content(kServerSize).left(65536));
    EXPECT_EQ(cacheFileBytes(path).mid(65536), QByteArray(kServerSize - 65536, '\0'));

    error.reset();
    EXPECT_TRUE(DVBlockCache::fetchForUpload(item(path), &error));
    EXPECT_EQ(docserver.objectRanges().last(), QStringLiteral("bytes=65536-199999"));
    EXPECT_EQ(cacheFileBytes(path), content(kServerSize));
}

TEST_F(BlockCacheEditTest, AnEditedFileFetchesItsMissingBlocksAroundTheEditsNeverOverThem)
{
    const QString path = serverFile(QStringLiteral("edited.bin"), kServerSize);
    std::optional<DVError> error;
    ASSERT_TRUE(apply(path, write(65536, 65536, 'e'), &error));
    // The edit waits for its upload.
    item(path)->setSyncState(2);
    ASSERT_TRUE(DVFileCacheManager::getNewDVFileUploadWithDVItem(item(path)));

    QByteArray expected = content(kServerSize);
    expected.replace(65536, 65536, QByteArray(65536, 'e'));
    EXPECT_EQ(readRange(path, quint64(kServerSize), 0, &error), expected);
    EXPECT_FALSE(error);
    ASSERT_TRUE(DVFileCacheManager::sharedInstance().waitForReadAheads(5000));
    EXPECT_EQ(bitmapOf(path), QByteArray("1111"));
    EXPECT_EQ(cacheFileBytes(path), expected);
    // Edited content is no copy of the server's revision.
    EXPECT_EQ(item(path)->syncState(), 2);
}

// A write whose own fetch of the server's bytes around it fails still lands when another fetch placed
// those bytes meanwhile: an upload's fetch that then replaced the server's revision, so that the write's
// request for the old content is answered with an error. The write's request is held at the server
// until the bytes are placed.
TEST_F(BlockCacheEditTest, AWriteLandsWhenAnotherFetchPlacedItsBlocksWhileItsOwnFailed)
{
    const QString path = serverFile(QStringLiteral("raced.bin"), kServerSize);
    const std::shared_ptr<DVItem> file = item(path);
    Fault gone;
    gone.target = QStringLiteral("object");
    gone.kind = Fault::Kind::Error;
    gone.docid = file->identifier();
    gone.delayMs = 3000;
    docserver.addFault(gone);
    std::optional<DVError> error;
    bool written = false;
    std::thread writer([&] { written = apply(path, write(10, 5), &error); });
    // The write's request is at the server, held: the other fetch places block 0 now.
    const bool asked = waitUntil([&] { return !docserver.objectRanges().isEmpty(); }, 30000);
    {
        DVItemLockGuard guard(file->objectID().key());
        CacheFiles::writeAt(file->backupPath(), 0, content(kServerSize).left(65536));
        DVBlockBitmap::write(file->dvFileCache()->bitmap(), QByteArray("1000"));
    }
    writer.join();
    ASSERT_TRUE(asked);
    EXPECT_TRUE(written) << (error ? error->debugDescription().toStdString() : std::string());
    QByteArray expected = content(kServerSize).left(65536);
    expected.replace(10, 5, QByteArray(5, 'u'));
    EXPECT_EQ(cacheFileBytes(path).left(65536), expected);
    EXPECT_EQ(bitmapOf(path), QByteArray("1000"));
}
