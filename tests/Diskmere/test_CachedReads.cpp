// Reads through an open file once its blocks are known present: they come from the cache file without
// the store, yet what changes the file's blocks behind the handle's back counts at the next read.
#include "tests/Diskmere/InProcessFixture.h"

#include "cache/DVCacheRoom.h"
#include "cache/DVFileCacheManager.h"
#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"

#include <fcntl.h>

using TestSupport::sampleBytes;

namespace {

constexpr qint64 kBlock = 65536;
const QString kFolder = QStringLiteral("/GroupDocuments.localized/Team");

} // namespace

class CachedReadsTest : public InProcessTest {
protected:
    // The bytes at the offset, read through the open file as the volume reads them.
    QByteArray readAt(const QString& path, const FileSystemUserData& handle, qint64 offset, qint64 count)
    {
        QByteArray bytes(qsizetype(count), Qt::Uninitialized);
        FileSystemError error;
        const qint64 done = client->readFileAtPath(path, handle, bytes.data(), quint64(count), offset, &error);
        EXPECT_GE(done, 0) << error.debugDescription().toStdString();
        bytes.truncate(qsizetype(std::max<qint64>(done, 0)));
        return bytes;
    }
};

// Blocks let go to make room while the file stays open are fetched again by its next read: the hole they
// leave in the cache file is never answered for the server's bytes.
TEST_F(CachedReadsTest, BlocksLetGoUnderAnOpenFileAreFetchedAgain)
{
    DocServer& server = docServer();
    const std::optional<Document> team = server.documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
    ASSERT_TRUE(team.has_value());
    const qint64 size = 64 * kBlock;
    const QByteArray content = sampleBytes(size, 61);
    DirectSeed::addFile(server, *team, QStringLiteral("room.bin"), content);
    listFolders({QStringLiteral("/"), QStringLiteral("/GroupDocuments.localized"), kFolder});
    const QString path = kFolder + QStringLiteral("/room.bin");
    FileSystemUserData handle;
    FileSystemError error;
    ASSERT_TRUE(client->openFileAtPath(path, O_RDONLY, &handle, &error)) << error.debugDescription().toStdString();

    // Twice, block by block, ending at the file's end: the second round finds every block present.
    for (int round = 0; round < 2; ++round) {
        for (qint64 offset = 0; offset < size; offset += kBlock)
            ASSERT_EQ(readAt(path, handle, offset, kBlock), content.mid(offset, kBlock)) << round << " " << offset;
    }
    DVFileCacheManager::sharedInstance().waitForReadAheads(10000);
    DVCacheRoom& room = DVCacheRoom::shared();
    const quint64 mark = room.evictionMark();
    room.evict(0, 0);
    const std::shared_ptr<DVItem> file = store->itemWithDisplayPath(path);
    ASSERT_TRUE(file);
    ASSERT_TRUE(room.evictedSince(mark, file->backupPath(), 0, kBlock)) << "no block of the open file was let go";

    const struct {
        qint64 offset;
        qint64 count;
    } reads[] = {{0, 4096}, {5 * kBlock + 100, 3 * kBlock}, {size - kBlock, kBlock}, {0, size}};
    for (const auto& read : reads) {
        SCOPED_TRACE(read.offset);
        EXPECT_EQ(readAt(path, handle, read.offset, read.count), content.mid(read.offset, read.count));
    }
    client->releaseFileAtPath(path, handle);
}
