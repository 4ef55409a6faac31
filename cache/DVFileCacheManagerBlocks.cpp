// The block cache of DVFileCacheManager: cache records and bitmaps, the missing span of a read, the
// ranged fetch with its ready-signed request, the read-ahead and the download alerts.
#include "cache/DVFileCacheManager.h"

#include "cache/AuthRequest.h"
#include "cache/CacheFiles.h"
#include "cache/DVAlertSink.h"
#include "cache/DVBackupManager.h"
#include "cache/DVBlockCache.h"
#include "cache/DVBlockBitmap.h"
#include "cache/DVCacheRoom.h"
#include "cache/DVFileServiceRequest.h"
#include "cache/DVItemLocks.h"
#include "cache/HeldCacheFile.h"
#include "cache/DVRangedDownload.h"
#include "platform/Log.h"
#include "session/ErrorMessage.h"
#include "session/SessionEnding.h"
#include "store/DVBadgeSink.h"
#include "store/DVItemManager.h"
#include "store/PathComponents.h"
#include "store/UnsentContent.h"

#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace {

constexpr qint64 downloadRight = 0x40;
constexpr qint64 noDownloadPermissionCode = 403002;
const QString downloadActionName = QStringLiteral("DVDownload");

// The item again, in the calling thread's own context, read afresh from the store.
std::shared_ptr<DVItem> itemOnThisThread(const std::shared_ptr<DVItem>& item)
{
    if (!item)
        return nullptr;
    const std::shared_ptr<DVManagedObjectContext> owner = item->managedObjectContext();
    DVItemManager* manager = owner ? owner->itemManager() : nullptr;
    const std::shared_ptr<DVManagedObjectContext> context = manager ? manager->submanagedObjectContext() : owner;
    return context ? context->objectWithIDAs<DVItem>(item->objectID()) : nullptr;
}

// Saves the item's context, and through the item store the calling thread's.
void saveItem(const std::shared_ptr<DVItem>& item)
{
    const std::shared_ptr<DVManagedObjectContext> context = item->managedObjectContext();
    if (!context || !context->hasChanges())
        return;
    DVError error;
    if (!context->save(&error))
        Log::write(QStringLiteral("ERROR: saving the cache state of %1 failed: %2").arg(item->displayPath(), error.description()));
    if (DVItemManager* manager = context->itemManager())
        manager->saveChanges();
}

DVError posixError(int code, const DVError& texts)
{
    return DVError(NSPOSIXErrorDomain, code, texts.description(), texts.userInfo());
}

DVError vanishedCacheFileError()
{
    return posixError(ENOENT, ErrorMessage::errorForDownload());
}

// The span [first block, last block] of a range; false for an empty range.
bool blocksOfRangeUnlogged(quint64 size, qint64 offset, qint64* first, qint64* last)
{
    if (size == 0 || offset < 0)
        return false;
    const qint64 end = offset + qint64(size);
    *first = offset / DVBlockBitmap::blockSize;
    *last = end / DVBlockBitmap::blockSize - (end % DVBlockBitmap::blockSize == 0 ? 1 : 0);
    return true;
}

QString blocksOfRangeLine(qint64 first, qint64 last)
{
    return QStringLiteral("%1+++%2").arg(first).arg(last);
}

void logBlocksOfRange(qint64 first, qint64 last)
{
    Log::write(blocksOfRangeLine(first, last));
}

bool blocksOfRange(quint64 size, qint64 offset, qint64* first, qint64* last)
{
    if (!blocksOfRangeUnlogged(size, offset, first, last))
        return false;
    logBlocksOfRange(*first, *last);
    return true;
}

} // namespace

void DVFileCacheManager::makeFileCacheInitValue(const QString& value, const std::shared_ptr<DVItem>& item,
                                                const std::shared_ptr<DVManagedObjectContext>& context)
{
    if (!item || !context)
        return;
    const std::shared_ptr<DVItem> mine = context->objectWithIDAs<DVItem>(item->objectID());
    const std::shared_ptr<DVBackupManager> backup = DVBackupManager::sharedManager();
    if (!mine || !backup) {
        Log::write(QStringLiteral("ERROR: no cache record can be made for %1").arg(item->objectID().URIRepresentation()));
        return;
    }
    DVItemLockGuard guard(mine->objectID().key());
    std::shared_ptr<DVFileCache> cache = mine->dvFileCache();
    if (!cache) {
        DVItemManager* manager = context->itemManager();
        cache = manager ? manager->creatCacheItemContext(context) : nullptr;
        if (!cache) {
            Log::write(QStringLiteral("ERROR: no cache record can be made for %1").arg(mine->displayPath()));
            return;
        }
        mine->setDvFileCache(cache);
    }
    // A bitmap the record has is written over in place: a thread that holds its path (a program writing
    // while an upload ends) reads the new marks, never a file that has gone.
    const bool madeNow = cache->bitmap().isEmpty();
    const QString bitmap = !madeNow ? cache->bitmap() : backup->renderFileWithKey(mine->displayPath(), backup->bitMapFolder());
    // Every block present describes the cache file as it is now, whose length may differ from the item's
    // size: a file saved again while its upload ran has the blocks of its new length.
    const qint64 cacheLength = value == QLatin1String("1") ? CacheFiles::fileSize(mine->backupPath()) : -1;
    const qint64 blocks = DVBlockBitmap::blockCount(cacheLength >= 0 ? cacheLength : mine->size());
    cache->setBitmap(bitmap);
    cache->setBlockNumber(blocks);
    cache->setCRev(mine->rev());
    writeInitBitMap(bitmap, blocks, value, madeNow);
    if (context->hasChanges()) {
        DVError error;
        if (!context->save(&error))
            Log::write(QStringLiteral("ERROR: saving the cache record of %1 failed: %2").arg(mine->displayPath(), error.description()));
        if (DVItemManager* manager = context->itemManager())
            manager->saveChanges();
    }
}

bool DVFileCacheManager::writeInitBitMap(const QString& bitmapPath, qint64 blockNumber, const QString& value, bool madeNow)
{
    const char mark = value.startsWith(QLatin1Char('1')) ? DVBlockBitmap::present : DVBlockBitmap::missing;
    const QByteArray bits(qsizetype(std::max<qint64>(blockNumber, 0)), mark);
    return madeNow ? DVBlockBitmap::writeNew(bitmapPath, bits) : DVBlockBitmap::write(bitmapPath, bits);
}

std::optional<QByteArray> DVFileCacheManager::consistentBitmap(const std::shared_ptr<DVItem>& item)
{
    const qint64 size = item->size();
    const std::shared_ptr<DVFileCache> cache = item->dvFileCache();
    if (!cache) {
        // A complete copy kept without a record (an upload's file), or content made here: nothing of
        // the server's belongs in it.
        if (item->syncState() == 3 || UnsentContent::holdsUnsentContent(item))
            return std::nullopt;
        makeFileCacheInitValue(QStringLiteral("0"), item, item->managedObjectContext());
        const std::shared_ptr<DVFileCache> made = item->dvFileCache();
        std::optional<QByteArray> bits = made ? DVBlockBitmap::read(made->bitmap()) : std::nullopt;
        if (!bits || bits->size() != DVBlockBitmap::blockCount(size))
            return std::nullopt;
        return bits;
    }
    // The bitmap follows the cache file's length: one mark per block of what the file holds.
    std::optional<QByteArray> bits = DVBlockBitmap::read(cache->bitmap());
    const qint64 length = CacheFiles::fileSize(item->backupPath());
    if (bits && length >= 0 && bits->size() == DVBlockBitmap::blockCount(length))
        return bits;
    if (UnsentContent::holdsUnsentContent(item) || length > size) {
        // Which blocks are the user's is unknown: nothing may be fetched over any of them.
        Log::write(QStringLiteral("ERROR: the block bitmap of %1 does not fit its cache file, which holds edits; nothing is fetched into it")
                       .arg(item->displayPath()));
        return std::nullopt;
    }
    // The cache file holds nothing but server bytes: what it lacks, or what an unreadable bitmap cannot
    // vouch for, counts as missing, and the file gets its server size again.
    Log::write(QStringLiteral("WARRING: the block bitmap of %1 does not fit its cache file; what it cannot vouch for counts as missing")
                   .arg(item->displayPath()));
    if (length >= 0 && length < size && ::truncate(QFile::encodeName(item->backupPath()).constData(), size) != 0)
        Log::write(QStringLiteral("ERROR: the cache file of %1 could not be sized").arg(item->displayPath()));
    const qint64 blocks = DVBlockBitmap::blockCount(size);
    QByteArray repaired = bits.value_or(QByteArray()).left(blocks);
    repaired.append(QByteArray(blocks - repaired.size(), DVBlockBitmap::missing));
    for (qint64 block = 0; block < blocks; ++block) {
        if (length < DVBlockBitmap::blockEnd(block, size))
            repaired[block] = DVBlockBitmap::missing;
    }
    DVBlockBitmap::write(cache->bitmap(), repaired);
    if (item->syncState() == 3) {
        item->setSyncState(1);
        saveItem(item);
    }
    return repaired;
}

DVFileCacheManager::MissingSpan DVFileCacheManager::checkStatusAndGetSize(quint64 size, qint64 offset,
                                                                          const std::shared_ptr<DVItem>& item)
{
    const std::shared_ptr<DVItem> mine = itemOnThisThread(item);
    qint64 first = 0, last = 0;
    if (!mine || !blocksOfRange(size, offset, &first, &last))
        return {};
    DVCacheRoom::shared().noteUse(mine->backupPath(), offset, qint64(size));
    DVItemLockGuard guard(mine->objectID().key());
    const std::optional<QByteArray> bits = consistentBitmap(mine);
    if (!bits || bits->isEmpty())
        return {};
    // Only blocks of the server's file can be fetched; blocks past its end are the user's.
    const qint64 blocks = std::min<qint64>(bits->size(), DVBlockBitmap::blockCount(mine->size()));
    const qint64 end = std::min(last, blocks - 1);
    qint64 start = -1;
    for (qint64 block = first; block <= end; ++block) {
        if (bits->at(block) == DVBlockBitmap::missing) {
            start = block;
            break;
        }
    }
    if (start < 0)
        return {};
    qint64 stop = start;
    for (qint64 block = end; block >= start; --block) {
        if (bits->at(block) == DVBlockBitmap::missing) {
            stop = block;
            break;
        }
    }
    Log::write(QStringLiteral("++++++%1").arg(blocks - 1));
    const qint64 from = DVBlockBitmap::blockStart(start);
    const qint64 to = DVBlockBitmap::blockEnd(stop, mine->size()) - 1;
    return {from, quint64(to - from + 1)};
}

std::optional<QString> DVFileCacheManager::rangeIsPresent(const QString& bitmap, qint64 cacheLength, quint64 size,
                                                          qint64 offset)
{
    qint64 first = 0, last = 0;
    if (bitmap.isEmpty() || cacheLength <= 0 || !blocksOfRangeUnlogged(size, offset, &first, &last))
        return std::nullopt;
    const std::optional<QByteArray> bits = DVBlockBitmap::read(bitmap);
    if (!bits || bits->size() != DVBlockBitmap::blockCount(cacheLength))
        return std::nullopt;
    const qint64 end = std::min<qint64>(last, bits->size() - 1);
    for (qint64 block = first; block <= end; ++block) {
        if (bits->at(block) != DVBlockBitmap::present)
            return std::nullopt;
    }
    return blocksOfRangeLine(first, last);
}

DVFileCacheManager::ReadyDownloadSpan DVFileCacheManager::checkReadyDownloadStatusAndGetSize(quint64 size, qint64 offset,
                                                                                             const std::shared_ptr<DVItem>& item)
{
    const std::shared_ptr<DVItem> mine = itemOnThisThread(item);
    qint64 first = 0, last = 0;
    if (!mine || !blocksOfRange(size, offset, &first, &last))
        return {};
    DVItemLockGuard guard(mine->objectID().key());
    const std::optional<QByteArray> bits = consistentBitmap(mine);
    if (!bits || bits->size() <= 1)
        return {};
    const qint64 next = last + 1;
    if (next >= std::min<qint64>(bits->size(), DVBlockBitmap::blockCount(mine->size())))
        return {};
    Log::write(QStringLiteral("[----%1]").arg(next));
    if (bits->at(next) != DVBlockBitmap::missing)
        return {};
    const qint64 from = DVBlockBitmap::blockStart(next);
    const qint64 to = DVBlockBitmap::blockEnd(next, mine->size()) - 1;
    return {from, quint64(to - from + 1)};
}

QVariantMap DVFileCacheManager::downloadRequestFor(const std::shared_ptr<DVItem>& item, bool* fresh,
                                                   std::optional<DVError>* error)
{
    *fresh = false;
    const QString rev = item->rev();
    QVariantMap held = item->heldDownloadRequest(rev);
    if (!held.isEmpty())
        return held;
    *fresh = true;
    Log::write(QStringLiteral("osdownload request -- %1").arg(item->displayPath()));
    const std::optional<QVariantMap> reply = DVFileServiceRequest::post(
        QStringLiteral("osdownload"),
        QVariantMap{{QStringLiteral("docid"), item->identifier()}, {QStringLiteral("reqhost"), DVFileServiceRequest::serverAddress()}},
        error);
    if (!reply) {
        item->setHeldDownloadRequest({}, {});
        return {};
    }
    // Blocks of two revisions must never meet in one cache file.
    const QString served = reply->value(QStringLiteral("rev")).toString();
    if (!served.isEmpty() && !rev.isEmpty() && served != rev) {
        Log::write(QStringLiteral("WARRING: the server holds another revision of %1 than the cache; nothing is fetched")
                       .arg(item->displayPath()));
        *error = DVBlockCache::newerRevisionError(ErrorMessage::errorForDownload());
        item->setHeldDownloadRequest({}, {});
        return {};
    }
    const QVariantMap description =
        AuthRequest::dictionaryWithAuthRequestArray(reply->value(QStringLiteral("authrequest")).toList());
    if (description.isEmpty()) {
        Log::write(QStringLiteral("ERROR: the osdownload reply for %1 holds no usable authrequest").arg(item->displayPath()));
        *error = ErrorMessage::errorForDownload();
        item->setHeldDownloadRequest({}, {});
        return {};
    }
    item->setHeldDownloadRequest(description, rev);
    return description;
}

struct DVFileCacheManager::StreamFiles {
    HeldCacheFile cacheFile;
    HeldCacheFile bitmapFile;
};

std::optional<DVError> DVFileCacheManager::storeFetchedBlock(const std::shared_ptr<DVItem>& item, StreamFiles& files,
                                                             qint64 offset, const QByteArray& bytes)
{
    bool stored = false;
    std::optional<DVError> failure = storeFetchedBlockLocked(item, files, offset, bytes, &stored);
    // A disk that filled up meanwhile: clean content makes room (outside the item's lock), then one more try.
    if (failure && failure->domain() == NSPOSIXErrorDomain && failure->code() == ENOSPC
        && DVCacheRoom::shared().makeRoomAfterNoSpace(files.cacheFile.path(), bytes.size()))
        failure = storeFetchedBlockLocked(item, files, offset, bytes, &stored);
    // The waiting readers are told once the item's lock is free again: they look at the item's bitmap
    // first thing, and the stream goes on with its next block meanwhile.
    if (stored)
        noteBlocksArrivedOf(item->objectID().key(), offset + qint64(bytes.size()));
    return failure;
}

std::optional<DVError> DVFileCacheManager::storeFetchedBlockLocked(const std::shared_ptr<DVItem>& item, StreamFiles& files,
                                                                   qint64 offset, const QByteArray& bytes, bool* stored)
{
    DVItemLockGuard guard(item->objectID().key());
    const qint64 length = files.cacheFile.size();
    if (length < 0) {
        Log::write(QStringLiteral("ERROR: the cache file of %1 has gone").arg(item->displayPath()));
        return vanishedCacheFileError();
    }
    // Only a block still missing takes the server's bytes: one the user wrote, cut or replaced
    // meanwhile, or one already fetched, is left alone.
    std::optional<QByteArray> bits = DVBlockBitmap::read(files.bitmapFile.path());
    const qint64 block = DVBlockBitmap::blockOfByte(offset);
    if (!bits || block >= bits->size() || bits->at(block) != DVBlockBitmap::missing
        || offset != DVBlockBitmap::blockStart(block) || offset + bytes.size() > length)
        return std::nullopt;
    int failure = 0;
    if (!files.cacheFile.writeAt(offset, bytes, &failure))
        return posixError(failure ? failure : EIO, ErrorMessage::errorForDownload());
    DVBlockBitmap::markPresent(files.bitmapFile.path(), &*bits, block, block, &files.bitmapFile);
    *stored = true;
    return std::nullopt;
}

void DVFileCacheManager::becomeCompleteCopyWhenNothingMissing(const std::shared_ptr<DVItem>& item)
{
    DVItemLockGuard guard(item->objectID().key());
    const std::shared_ptr<DVFileCache> cache = item->dvFileCache();
    const std::optional<QByteArray> bits = cache ? DVBlockBitmap::read(cache->bitmap()) : std::nullopt;
    if (!bits || bits->contains(DVBlockBitmap::missing) || bits->size() != DVBlockBitmap::blockCount(item->size())
        || CacheFiles::fileSize(item->backupPath()) != item->size())
        return;
    // A complete copy of the server's content; a state some other work set (an upload) is kept, and a
    // file the user changed is no copy of the server's.
    const qint64 state = item->syncState();
    if ((state != 0 && state != 1) || UnsentContent::holdsUnsentContent(item))
        return;
    // One conditional change in the store: an upload that set 2 meanwhile on another thread keeps it, so
    // an edit not yet sent never shows as synchronised.
    saveItem(item);
    const std::shared_ptr<DVManagedObjectContext> context = item->managedObjectContext();
    if (!context || !context->changeIntegerWhereStoredIn(item, QStringLiteral("syncState"), 3, {0, 1}))
        return;
    DVBadgeSink::current()->tellFinderSyncTheFileBadge(item->displayPath());
}

bool DVFileCacheManager::downloadFile(const std::shared_ptr<DVItem>& item, quint64 size, qint64 offset,
                                      DVFileHandle* fileHandle, const DownloadHandle& handle)
{
    Q_UNUSED(fileHandle);
    const std::shared_ptr<DVItem> mine = itemOnThisThread(item);
    if (!mine) {
        if (handle)
            handle(vanishedCacheFileError());
        return false;
    }
    return downloadItem(mine, mine->displayPath(), size, offset, handle);
}

bool DVFileCacheManager::downloadItem(const std::shared_ptr<DVItem>& mine, const QString& displayPath, quint64 size,
                                      qint64 offset, const DownloadHandle& handle)
{
    auto finish = [&handle](const std::optional<DVError>& error) {
        if (handle)
            handle(error);
    };
    // Missing blocks are fetched only while the cache holds the revision the item names: blocks of two
    // versions never meet in one cache file.
    const std::shared_ptr<DVFileCache> cache = mine->dvFileCache();
    if (!cache || cache->cRev() != mine->rev()) {
        Log::write(QStringLiteral("ERROR: the cache of %1 holds another revision than the item; nothing is fetched")
                       .arg(displayPath));
        finish(DVBlockCache::newerRevisionError(posixError(EIO, ErrorMessage::errorForDownload())));
        return false;
    }
    std::optional<DVError> error;
    bool fresh = false;
    QVariantMap request = downloadRequestFor(mine, &fresh, &error);
    if (request.isEmpty()) {
        finish(error ? error : std::optional<DVError>(ErrorMessage::errorForDownload()));
        return false;
    }
    // The bytes need room within the cache's cap and above its disk's floor; clean content makes it.
    DVCacheRoom& room = DVCacheRoom::shared();
    if (!room.makeRoomFor(mine->backupPath(), qint64(size), DVCacheRoom::Use::Download)) {
        finish(posixError(ENOSPC, ErrorMessage::errorForDownload()));
        return true;
    }
    const DVCacheRoom::Reservation reservation(room, qint64(size));
    Log::write(QStringLiteral("downloading file -- %1").arg(displayPath));
    const qint64 last = offset + qint64(size) - 1;
    Log::write(QStringLiteral("++++++%1++++++++%2").arg(offset).arg(last));
    // Each block goes into the cache file as soon as it is whole; the network wait holds no lock.
    std::optional<DVError> stored;
    // The files stay open for the whole download; the bitmap is the one of the cache record checked above.
    StreamFiles files{HeldCacheFile(mine->backupPath()), HeldCacheFile(cache->bitmap())};
    const DVRangedDownload::BlockSink store = [&](qint64 at, const QByteArray& bytes) {
        stored = storeFetchedBlock(mine, files, at, bytes);
        return !stored;
    };
    DVRangedDownload::Result result = DVRangedDownload::fetch(request, offset, qint64(size), mine->size(), store);
    if (result.outcome == DVRangedDownload::Result::Outcome::Refused && !fresh) {
        // A held request that the object store no longer takes (its signature expired): one new one.
        Log::write(QStringLiteral("NOTE: the ready-signed request of %1 was refused; a new one is asked for").arg(displayPath));
        mine->setHeldDownloadRequest({}, {});
        request = downloadRequestFor(mine, &fresh, &error);
        if (request.isEmpty()) {
            finish(error ? error : std::optional<DVError>(ErrorMessage::errorForDownload()));
            return true;
        }
        result = DVRangedDownload::fetch(request, offset, qint64(size), mine->size(), store);
    }
    if (stored) {
        finish(stored);
        return true;
    }
    if (result.outcome != DVRangedDownload::Result::Outcome::Fetched) {
        // The next fetch asks for a new ready-signed request.
        mine->setHeldDownloadRequest({}, {});
        finish(result.error ? result.error : std::optional<DVError>(ErrorMessage::errorForDownload()));
        return true;
    }
    // Most fetches leave blocks missing: the bitmap the stream marked in tells so without the store.
    const std::optional<QByteArray> marked = DVBlockBitmap::read(files.bitmapFile.path());
    if (!marked || !marked->contains(DVBlockBitmap::missing))
        becomeCompleteCopyWhenNothingMissing(mine);
    Log::write(QStringLiteral("download file block is finished."));
    finish(std::nullopt);
    return true;
}

void DVFileCacheManager::writeBitMapOfSize(quint64 size, qint64 offset, const std::shared_ptr<DVItem>& item)
{
    if (size == 0)
        return;
    const std::shared_ptr<DVItem> mine = itemOnThisThread(item);
    qint64 first = 0, last = 0;
    if (!mine || !blocksOfRange(size, offset, &first, &last))
        return;
    DVItemLockGuard guard(mine->objectID().key());
    const std::shared_ptr<DVFileCache> cache = mine->dvFileCache();
    std::optional<QByteArray> bits = cache ? DVBlockBitmap::read(cache->bitmap()) : std::nullopt;
    if (!bits) {
        // Nothing to mark in; the item does not become a complete copy this way.
        Log::write(QStringLiteral("WARRING: the block bitmap of %1 cannot be read; nothing is marked").arg(mine->displayPath()));
        return;
    }
    if (DVBlockBitmap::markPresent(cache->bitmap(), &*bits, first, last))
        becomeCompleteCopyWhenNothingMissing(mine);
}

void DVFileCacheManager::queueReadAhead(const std::shared_ptr<DVItem>& item, quint64 size, qint64 offset)
{
    queueReadAheadWork(item, [this, size, offset](const std::shared_ptr<DVItem>& mine) {
        const ReadyDownloadSpan ahead = checkReadyDownloadStatusAndGetSize(size, offset, mine);
        if (ahead.newReadyDownloadSize > 0) {
            // A failed read-ahead shows nothing and changes no state: the read that needs the block
            // fetches it again.
            InFlightMark mark(*this, mine->objectID().key(), ahead.newReadyDownloadStartOffset,
                              ahead.newReadyDownloadStartOffset + qint64(ahead.newReadyDownloadSize));
            downloadFile(mine, ahead.newReadyDownloadSize, ahead.newReadyDownloadStartOffset, nullptr,
                         [&mark](const std::optional<DVError>& error) {
                             if (error)
                                 mark.noteFailure(*error);
                         });
        }
    });
}

bool DVFileCacheManager::waitForReadAheads(int timeoutMs)
{
    std::unique_lock lock(readAheadMutex_);
    return readAheadsDone_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return readAheads_ == 0; });
}

bool DVFileCacheManager::waitForReadAheadsOf(const std::shared_ptr<DVItem>& item, int timeoutMs)
{
    if (!item)
        return true;
    const qint64 key = item->objectID().key();
    std::unique_lock lock(readAheadMutex_);
    return readAheadsDone_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [this, key] { return !readAheadsOf_.contains(key); });
}

bool DVFileCacheManager::fetchSpan(const std::shared_ptr<DVItem>& item, quint64 size, qint64 offset, FetchKind kind,
                                   std::optional<DVError>* error)
{
    const std::shared_ptr<DVItem> mine = itemOnThisThread(item);
    if (!mine) {
        if (error)
            *error = vanishedCacheFileError();
        return false;
    }
    const bool alerts = kind != FetchKind::ForUpload;
    const QString displayPath = mine->displayPath();
    const qint64 rights = mine->attrbute();
    if (rights == 0)
        Log::write(QStringLiteral("downloadFile attribute is 0: %1").arg(displayPath));
    // The user who saved a file through the volume may read it back, whatever its rights flags say of
    // server files: its upload record names it as the user's own.
    if (rights != 0 && !(rights & downloadRight) && !mine->dvFileUpload()) {
        // Reading on would hand out bytes that were never downloaded.
        Log::write(QStringLiteral("ERROR: no download right for %1").arg(displayPath));
        const DVError refusal = ErrorMessage::errorForDownloadBadPermissionsName(PathComponents::lastPathComponent(displayPath));
        if (error)
            *error = posixError(EACCES, refusal);
        if (alerts && !mine->bDownloadError()) {
            mine->setBDownloadError(true);
            DVAlertSink::current()->showDVAlertWithShowsSuppressionButton(false, downloadActionName, refusal);
        }
        return false;
    }
    Log::write(QStringLiteral("Begin download file:%1").arg(displayPath));
    // The item as read just now, unless a wait for another fetch came between: then it is read again.
    std::shared_ptr<DVItem> fetching = mine;
    if (kind == FetchKind::ForReadWithReadAhead) {
        if (!readAheadCovers(mine, size, offset))
            queueReadAhead(mine, size, offset);
        // Bytes already on their way are waited for, not asked for again; when the object store stalled
        // on them, this read fails with that fetch, without waiting out the idle limit once more.
        bool hadToWait = false;
        const InFlightWait waited = waitForFetchInFlight(mine, size, offset, &hadToWait);
        if (waited == InFlightWait::Present)
            return true;
        if (waited == InFlightWait::Stalled) {
            Log::write(QStringLiteral("error download file:%1").arg(displayPath));
            if (error)
                *error = posixError(EIO, ErrorMessage::errorForDownload());
            return false;
        }
        fetching = hadToWait ? itemOnThisThread(mine) : mine;
        if (!fetching) {
            if (error)
                *error = vanishedCacheFileError();
            return false;
        }
    }
    InFlightMark mark(*this, mine->objectID().key(), offset, offset + qint64(size));
    bool fetched = true;
    downloadItem(fetching, displayPath, size, offset, [&](const std::optional<DVError>& failure) {
        if (!failure)
            return;
        mark.noteFailure(*failure);
        fetched = false;
        // The fetch changed nothing it had not finished, so there is no sync state to restore: a state
        // another thread set meanwhile stays as it is.
        Log::write(QStringLiteral("error download file:%1").arg(displayPath));
        if (error)
            *error = failure->code() == noDownloadPermissionCode ? posixError(EACCES, *failure) : *failure;
        if (alerts && !mine->bDownloadError()) {
            mine->setBDownloadError(true);
            showDownloadAlert(mine, *failure);
        }
    });
    return fetched;
}

void DVFileCacheManager::downloadBlockWithItem(const std::shared_ptr<DVItem>& item, quint64 size, qint64 offset,
                                               DVFileHandle* handle, std::optional<DVError>* error)
{
    Q_UNUSED(handle);
    fetchSpan(item, size, offset, FetchKind::ForReadWithReadAhead, error);
}

bool DVFileCacheManager::fetchMissingBlocks(const std::shared_ptr<DVItem>& item, const QList<qint64>& blocks,
                                            FetchKind kind, std::optional<DVError>* error)
{
    const std::shared_ptr<DVItem> mine = itemOnThisThread(item);
    if (!mine)
        return blocks.isEmpty();
    const qint64 size = mine->size();
    // Runs of neighbouring blocks go in one request each.
    for (qsizetype i = 0; i < blocks.size();) {
        qsizetype j = i;
        while (j + 1 < blocks.size() && blocks[j + 1] == blocks[j] + 1)
            ++j;
        const qint64 from = DVBlockBitmap::blockStart(blocks[i]);
        const qint64 to = DVBlockBitmap::blockEnd(blocks[j], size);
        if (to <= from || !fetchSpan(mine, quint64(to - from), from, kind, error)) {
            if (error && !*error)
                *error = posixError(EIO, ErrorMessage::errorForDownload());
            return false;
        }
        i = j + 1;
    }
    return true;
}

void DVFileCacheManager::showDownloadAlert(const std::shared_ptr<DVItem>& item, const DVError& error)
{
    const std::shared_ptr<DVAlertSink> alerts = DVAlertSink::current();
    if (error.code() == noDownloadPermissionCode) {
        alerts->showDVAlertWithShowsSuppressionButton(
            false, downloadActionName,
            ErrorMessage::errorForDownloadBadPermissionsName(PathComponents::lastPathComponent(item->displayPath())));
        return;
    }
    const bool endsSession = SessionEnding::sessionEndingCodes().contains(error.code());
    alerts->showDVAlertWithShowsSuppressionButton(false, downloadActionName, ErrorMessage::errorForErrorList(error),
                                                  [alerts, endsSession] {
                                                      if (endsSession)
                                                          alerts->terminate();
                                                  });
}
