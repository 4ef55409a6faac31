#include "cache/DVBlockCache.h"

#include "cache/CacheFiles.h"
#include "cache/DVBlockBitmap.h"
#include "cache/DVFileCacheManager.h"
#include "cache/DVItemLocks.h"
#include "platform/Log.h"
#include "session/ErrorMessage.h"
#include "store/DVManagedObjectContext.h"
#include "store/FileSystem/DVFileCache.h"
#include "store/FileSystem/DVItem.h"

#include <QList>
#include <algorithm>
#include <cerrno>

namespace {

constexpr quint64 kServerItem = 2;
// How long a reset waits for read-aheads of the same file still running.
constexpr int kReadAheadWaitMs = 30000;

DVError posixError(int code)
{
    const DVError texts = ErrorMessage::errorForDownload();
    return DVError(NSPOSIXErrorDomain, code, texts.description(), texts.userInfo());
}

// The bitmap and the cache file's length, read under the item's lock.
struct BlockState {
    QByteArray bits;
    qint64 length = 0;

    bool missing(qint64 block) const { return block >= 0 && block < bits.size() && bits.at(block) == DVBlockBitmap::missing; }
    // The block holds bytes of the file outside [from, to): the server's bytes there must stay.
    bool coveredInPart(qint64 block, qint64 from, qint64 to) const
    {
        const qint64 start = DVBlockBitmap::blockStart(block);
        const qint64 end = DVBlockBitmap::blockEnd(block, length);
        return end > start && (from > start || to < end);
    }
    // The old last block, when an extension leaves it partial.
    qint64 partialLastBlock() const
    {
        return length % DVBlockBitmap::blockSize != 0 ? DVBlockBitmap::blockOfByte(length - 1) : -1;
    }
};

// Under the item's lock: the state of a file that follows the rules; empty for one without a record or
// without a bitmap that can be trusted.
std::optional<BlockState> blockStateOf(const std::shared_ptr<DVItem>& item)
{
    if (!item->dvFileCache())
        return std::nullopt;
    const std::optional<QByteArray> bits = DVFileCacheManager::sharedInstance().consistentBitmap(item);
    const qint64 length = CacheFiles::fileSize(item->backupPath());
    if (!bits || !item->dvFileCache() || length < 0)
        return std::nullopt;
    return BlockState{*bits, length};
}

bool stillMissing(const BlockState& state, const QList<qint64>& blocks)
{
    return std::any_of(blocks.begin(), blocks.end(), [&state](qint64 block) { return state.missing(block); });
}

// Fetches the blocks (outside the item's lock). A fetch that failed is no failure when the blocks are
// present by then: another fetch (an upload's, which then replaced the server's revision, so that this
// one found the old content gone) placed them meanwhile.
bool fetchFirst(const std::shared_ptr<DVItem>& item, QList<qint64> blocks, DVFileCacheManager::FetchKind kind,
                std::optional<DVError>* error)
{
    if (blocks.isEmpty())
        return true;
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    std::optional<DVError> failure;
    if (!DVFileCacheManager::sharedInstance().fetchMissingBlocks(item, blocks, kind, &failure)) {
        {
            DVItemLockGuard guard(item->objectID().key());
            const std::optional<BlockState> state = blockStateOf(item);
            if (state && !stillMissing(*state, blocks))
                return true;
        }
        if (error)
            *error = failure ? *failure : posixError(EIO);
        return false;
    }
    return true;
}

// The bitmap after a change of the cache file to newLength: cut blocks dropped, new blocks present.
bool storeResized(const std::shared_ptr<DVItem>& item, QByteArray bits, qint64 newLength)
{
    const qint64 blocks = DVBlockBitmap::blockCount(newLength);
    if (bits.size() > blocks)
        bits.truncate(blocks);
    else
        bits.append(QByteArray(blocks - bits.size(), DVBlockBitmap::present));
    if (!DVBlockBitmap::write(item->dvFileCache()->bitmap(), bits)) {
        Log::write(QStringLiteral("ERROR: the block bitmap of %1 could not be written").arg(item->displayPath()));
        return false;
    }
    return true;
}

} // namespace

qint64 DVBlockCache::writeRange(const std::shared_ptr<DVItem>& item, qint64 offset, quint64 size,
                                const std::function<qint64()>& write, std::optional<DVError>* error)
{
    if (!item || size == 0 || offset < 0)
        return write();
    const qint64 end = offset + qint64(size);
    QList<qint64> needed;
    {
        DVItemLockGuard guard(item->objectID().key());
        const std::optional<BlockState> state = blockStateOf(item);
        if (!state)
            return write();
        const qint64 first = DVBlockBitmap::blockOfByte(offset);
        const qint64 last = DVBlockBitmap::blockOfByte(end - 1);
        for (const qint64 block : {first, last}) {
            if (state->missing(block) && state->coveredInPart(block, offset, end))
                needed << block;
        }
        if (end > state->length && state->missing(state->partialLastBlock()))
            needed << state->partialLastBlock();
    }
    if (!fetchFirst(item, needed, DVFileCacheManager::FetchKind::ForWrite, error))
        return -1;

    DVItemLockGuard guard(item->objectID().key());
    const std::optional<BlockState> state = blockStateOf(item);
    if (state && stillMissing(*state, needed)) {
        Log::write(QStringLiteral("ERROR: the server's bytes around a write into %1 could not be placed").arg(item->displayPath()));
        if (error)
            *error = posixError(EIO);
        return -1;
    }
    const qint64 written = write();
    if (!state || written <= 0)
        return written;
    // What the user wrote is the content of those blocks now, and a write past the end adds blocks.
    const qint64 newLength = std::max(state->length, CacheFiles::fileSize(item->backupPath()));
    QByteArray bits = state->bits;
    const qint64 blocks = DVBlockBitmap::blockCount(newLength);
    if (bits.size() < blocks)
        bits.append(QByteArray(blocks - bits.size(), DVBlockBitmap::present));
    const qint64 first = DVBlockBitmap::blockOfByte(offset);
    const qint64 last = std::min<qint64>(DVBlockBitmap::blockOfByte(offset + written - 1), bits.size() - 1);
    if (bits.size() == state->bits.size()) {
        DVBlockBitmap::markPresent(item->dvFileCache()->bitmap(), &bits, first, last);
        return written;
    }
    for (qint64 block = first; block <= last; ++block)
        bits[block] = DVBlockBitmap::present;
    storeResized(item, bits, newLength);
    return written;
}

bool DVBlockCache::truncateToSize(const std::shared_ptr<DVItem>& item, qint64 length, const std::function<bool()>& resize,
                                  std::optional<DVError>* error)
{
    const auto failed = [error] {
        if (error)
            *error = posixError(errno ? errno : EIO);
        return false;
    };
    if (!item || length < 0)
        return resize() || failed();
    QList<qint64> needed;
    {
        DVItemLockGuard guard(item->objectID().key());
        const std::optional<BlockState> state = blockStateOf(item);
        if (!state)
            return resize() || failed();
        if (length < state->length) {
            const qint64 block = DVBlockBitmap::blockOfByte(length);
            if (length % DVBlockBitmap::blockSize != 0 && state->missing(block))
                needed << block;
        } else if (length > state->length && state->missing(state->partialLastBlock())) {
            needed << state->partialLastBlock();
        }
    }
    if (!fetchFirst(item, needed, DVFileCacheManager::FetchKind::ForWrite, error))
        return false;

    DVItemLockGuard guard(item->objectID().key());
    const std::optional<BlockState> state = blockStateOf(item);
    if (state && stillMissing(*state, needed)) {
        Log::write(QStringLiteral("ERROR: the server's bytes at the new end of %1 could not be placed").arg(item->displayPath()));
        if (error)
            *error = posixError(EIO);
        return false;
    }
    errno = 0;
    if (!resize())
        return failed();
    if (state)
        storeResized(item, state->bits, std::max<qint64>(CacheFiles::fileSize(item->backupPath()), 0));
    return true;
}

bool DVBlockCache::exchangeContents(const std::shared_ptr<DVItem>& item, const std::function<bool()>& replace)
{
    if (!item)
        return replace();
    // A read-ahead of the old content still on its way is let finish first; after the exchange it would
    // find every block present anyway.
    DVFileCacheManager& cacheManager = DVFileCacheManager::sharedInstance();
    cacheManager.waitForReadAheadsOf(item, kReadAheadWaitMs);
    DVItemLockGuard guard(item->objectID().key());
    errno = 0;
    if (!replace())
        return false;
    const qint64 length = std::max<qint64>(CacheFiles::fileSize(item->backupPath()), 0);
    if (!item->dvFileCache()) {
        if (item->itemType() != kServerItem)
            return true;
        // A record at the item's revision that says the content is the user's, so no read fetches over it.
        cacheManager.makeFileCacheInitValue(QStringLiteral("1"), item, item->managedObjectContext());
        if (!item->dvFileCache())
            return true;
    }
    storeResized(item, QByteArray(), length);
    return true;
}

bool DVBlockCache::fetchForUpload(const std::shared_ptr<DVItem>& item, std::optional<DVError>* error)
{
    if (!item)
        return false;
    QList<qint64> missing;
    {
        DVItemLockGuard guard(item->objectID().key());
        if (!item->dvFileCache())
            return true; // content made here, or a complete copy: all of it is in the cache file
        const std::optional<BlockState> state = blockStateOf(item);
        if (!state) {
            Log::write(QStringLiteral("ERROR: which blocks of %1 are missing is unknown; it cannot be sent").arg(item->displayPath()));
            if (error)
                *error = posixError(EIO);
            return false;
        }
        for (qint64 block = 0; block < state->bits.size(); ++block) {
            if (state->missing(block))
                missing << block;
        }
    }
    if (!fetchFirst(item, missing, DVFileCacheManager::FetchKind::ForUpload, error))
        return false;
    DVItemLockGuard guard(item->objectID().key());
    const std::optional<BlockState> state = blockStateOf(item);
    if (!state || state->bits.contains(DVBlockBitmap::missing)) {
        Log::write(QStringLiteral("ERROR: %1 still lacks blocks of the server's; it cannot be sent").arg(item->displayPath()));
        if (error)
            *error = posixError(EIO);
        return false;
    }
    return true;
}

namespace {
const QString kNewerRevisionKey = QStringLiteral("DVNewerRevision");
} // namespace

DVError DVBlockCache::newerRevisionError(const DVError& base)
{
    QVariantMap userInfo = base.userInfo();
    userInfo.insert(kNewerRevisionKey, true);
    return DVError(base.domain(), base.code(), base.description(), userInfo);
}

bool DVBlockCache::isNewerRevision(const std::optional<DVError>& error)
{
    return error && error->userInfo().value(kNewerRevisionKey).toBool();
}
