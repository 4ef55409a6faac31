// The life of an open file of the volume: open (a cache file, the view-only refusal, the reset of a cache
// that holds another revision), the download of the missing blocks before a read, and close with the
// hand-off of a changed server file to the upload path.
#include "Diskmere/DVFileSystemCoordinator.h"
#include "Diskmere/ServiceController.h"

#include "cache/DVBackupManager.h"
#include "cache/DVBlockBitmap.h"
#include "cache/DVBlockCache.h"
#include "cache/DVFileCacheManager.h"
#include "cache/DVFileHandle.h"
#include "cache/DVItemLocks.h"
#include "cache/DVServiceWindows.h"
#include "platform/HttpTransport.h"
#include "platform/Log.h"
#include "session/DVError.h"
#include "store/DVItemManager.h"
#include "store/UnsentContent.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <unistd.h>

namespace {

constexpr quint64 kServerItem = 2;

// View-only: some rights bits set, and all of them within one of the view-only masks.
bool isViewOnly(qint64 attrbute)
{
    const quint64 bits = quint64(attrbute);
    if (bits == 0)
        return false;
    for (const quint64 mask : {quint64(0xff000005), quint64(0xff000015), quint64(0xff000105)}) {
        if ((bits & ~mask) == 0)
            return true;
    }
    return false;
}

bool cacheIsStale(const std::shared_ptr<DVItem>& item)
{
    const std::shared_ptr<DVFileCache> cache = item->dvFileCache();
    return !cache || cache->cRev() != item->rev();
}

void pushBadge(const QString& displayPath, const QString& badge)
{
    if (ServiceController* controller = ServiceController::existingController())
        controller->tellFinderSyncTheFileBadgeWithBadge(displayPath, badge);
}

// The kernel tries a failed read again at once, page by page: such a read through the same open file
// fails at once with the error of a fetch that found the server silent just before, so the reader has
// its error after one wait for the server, not after one per page.
constexpr auto kSilentServerRetryWindow = std::chrono::seconds(5);

bool isSilentServer(const DVError& error)
{
    return error.domain() == HttpTransportErrorDomain && error.code() == HttpTransportError::TimedOut;
}

} // namespace

FileSystemError DVFileSystemCoordinator::volumeError(const DVError& error)
{
    return error.domain() == NSPOSIXErrorDomain ? FileSystemError::posix(int(error.code())) : FileSystemError::posix(EIO);
}

bool DVFileSystemCoordinator::isViewOnlyAttribute(qint64 attrbute)
{
    return isViewOnly(attrbute);
}

std::shared_ptr<DVFileHandle> DVFileSystemCoordinator::openFileAtPath1(const QString& path, quint64 behavior,
                                                                        FileSystemError* error)
{
    const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext();
    const std::shared_ptr<DVItem> item = itemAtPathInThisContext(path);
    if (!item || !context)
        return nullptr;
    const bool serverItem = item->itemType() == kServerItem;
    bool cacheVanished = !QFileInfo(item->backupPath()).isFile();
    const auto remakeCacheFile = [&] {
        DVBackupFolder* folder = serverItem ? backupManager_->persistentFolder() : backupManager_->temporaryFolder();
        const QString made = backupManager_->renderFileWithKey(item->displayPath(), folder);
        if (!made.isEmpty())
            item->setBackupPath(made);
    };
    if (cacheVanished)
        remakeCacheFile();
    std::shared_ptr<DVFileHandle> handle = DVFileHandle::fileHandleWithPath(item->backupPath(), behavior);
    if (!handle && !cacheVanished) {
        // The cache let the file go to make room between the look and the open.
        cacheVanished = true;
        remakeCacheFile();
        handle = DVFileHandle::fileHandleWithPath(item->backupPath(), behavior);
    }
    if (handle)
        handle->setItemKey(item->objectID().key());
    // Content the kernel kept from an earlier open stays valid unless this open starts the cache anew.
    if (handle)
        handle->setKeepsKernelCache(!cacheVanished);
    if (!serverItem)
        return handle;
    if (isViewOnly(item->attrbute())) {
        Log::write(QStringLiteral("Can not open:%1,file view only auth").arg(path));
        if (error)
            *error = FileSystemError::posix(EACCES);
        return handle;
    }
    if (item->backupPath().isEmpty())
        Log::write(QStringLiteral("ERROR backupPath.length == 0! %1").arg(path));
    const qint64 state = item->syncState();
    const bool heldOnServer = state != 2 && state != 3 && state != 4 && state != 5;
    // A fully downloaded file whose cache file went away still has its content on the server: it is
    // fetched again block by block, never shown as an empty file.
    const bool refetch = state == 3 && cacheVanished && handle;
    // A cache that holds the user's unsent content is never reset, whatever revision the server names.
    const bool reset = heldOnServer && cacheIsStale(item) && !UnsentContent::holdsUnsentContent(item);
    if (reset || refetch) {
        if (handle)
            handle->setKeepsKernelCache(false);
        // A read-ahead of the old revision still on its way must not land in the new one.
        DVFileCacheManager::sharedInstance().waitForReadAheadsOf(item, kReadAheadWaitMs);
        DVItemLockGuard guard(item->objectID().key());
        item->setIfDownload(false);
        if (handle && handle->fileHandle() >= 0 && ::ftruncate(handle->fileHandle(), item->size()) != 0)
            Log::write(QStringLiteral("ERROR: the cache file of %1 could not be sized: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
        if (refetch)
            item->setSyncState(1);
        DVFileCacheManager::sharedInstance().makeFileCacheInitValue(QStringLiteral("0"), item, context);
        saveContext(context);
    }
    if (!heldOnServer && !QFileInfo(item->backupPath()).isFile()) {
        item->setSyncState(1);
        if (const std::shared_ptr<DVFileCache> cache = item->dvFileCache()) {
            if (!cache->bitmap().isEmpty())
                DVBlockBitmap::remove(cache->bitmap());
            context->deleteObject(cache);
        }
        if (error)
            *error = FileSystemError::posix(ENOENT);
        return nullptr;
    }
    return handle;
}

void DVFileSystemCoordinator::readFileAtPath(const QString& path, DVFileHandle* handle, quint64 size, qint64 offset,
                                             std::optional<DVError>* error)
{
    qint64 start = 0;
    quint64 length = 0;
    if (const std::shared_ptr<DVItem> item = missingSpanOfRead(path, size, offset, &start, &length, handle))
        fetchForRead(item, handle, start, length, error);
}

std::shared_ptr<DVItem> DVFileSystemCoordinator::missingSpanOfRead(const QString& path, quint64 size, qint64 offset,
                                                                   qint64* spanStart, quint64* spanSize,
                                                                   const DVFileHandle* handle)
{
    return missingSpanOfItem(serverFileOfRead(path, handle), size, offset, spanStart, spanSize);
}

std::shared_ptr<DVItem> DVFileSystemCoordinator::serverFileOfRead(const QString& path, const DVFileHandle* handle)
{
    std::shared_ptr<DVItem> item;
    const qint64 key = handle ? handle->itemKey() : 0;
    if (key > 0) {
        // The handle's own item: the path may name another item by now (a file moved over it), or none.
        const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext();
        const std::shared_ptr<DVItem> mine = context ? context->objectWithIDAs<DVItem>(DVObjectID(QStringLiteral("DVItem"), key)) : nullptr;
        item = mine && mine->itemType() == kServerItem ? mine : nullptr;
    } else {
        item = fetchServerFile(path);
    }
    return item && item->size() > 0 ? item : nullptr;
}

std::shared_ptr<DVItem> DVFileSystemCoordinator::missingSpanOfItem(const std::shared_ptr<DVItem>& item, quint64 size,
                                                                   qint64 offset, qint64* spanStart, quint64* spanSize)
{
    *spanStart = 0;
    *spanSize = 0;
    if (!item)
        return nullptr;
    DVFileCacheManager& cacheManager = DVFileCacheManager::sharedInstance();
    const DVFileCacheManager::MissingSpan span = cacheManager.checkStatusAndGetSize(size, offset, item);
    cacheManager.keepReadingAhead(item, size, offset);
    if (span.newSize == 0)
        return nullptr;
    *spanStart = span.newStartOffset;
    *spanSize = span.newSize;
    return item;
}

void DVFileSystemCoordinator::fetchForRead(const std::shared_ptr<DVItem>& item, DVFileHandle* handle, qint64 spanStart,
                                           quint64 spanSize, std::optional<DVError>* error)
{
    if (const std::optional<DVError> silent = handle ? handle->silentServerWithin(kSilentServerRetryWindow) : std::nullopt) {
        Log::write(QStringLiteral("NOTE: the server did not answer a read of %1 just now; this read fails too")
                       .arg(item->displayPath()));
        if (error)
            *error = silent;
        return;
    }
    std::optional<DVError> failure;
    DVFileCacheManager::sharedInstance().downloadBlockWithItem(item, spanSize, spanStart, handle, &failure);
    if (handle)
        handle->noteSilentServer(failure && isSilentServer(*failure) ? failure : std::nullopt);
    if (error)
        *error = failure;
}

bool DVFileSystemCoordinator::closeFileAtPath(const QString& path, const std::shared_ptr<DVFileHandle>& handle)
{
    if (!handle)
        Log::write(QStringLiteral("WARRING: Close nil handle."));
    else
        handle->closeFile();
    const std::shared_ptr<DVItem> item = itemManager_ ? itemManager_->itemWithDisplayPath(path) : nullptr;
    if (!item || item->entityName() != QLatin1String("DVItem") || !handle)
        return true;
    const quint64 behavior = handle->behavior();
    // A file written through the handle goes back even when it is empty now (truncated to zero bytes),
    // and so does a created file that stayed empty (touch, an empty marker file): the server and the
    // other users see it as an empty document.
    if ((behavior == 1 || behavior == 2) && handle->written() && !uploadFile1(item, true)) {
        Log::write(QStringLiteral("ERROR: %1 was changed but not handed to the upload path").arg(path));
        return false;
    }
    if (behavior == 3 && !uploadFile1(item, true)) {
        Log::write(QStringLiteral("ERROR: the new file %1 was not handed to the upload path").arg(path));
        return false;
    }
    return true;
}

bool DVFileSystemCoordinator::uploadFile1(const std::shared_ptr<DVItem>& item, bool evenWhenEmpty)
{
    const QFileInfo cacheFile(item->backupPath());
    if (!evenWhenEmpty && cacheFile.exists() && cacheFile.size() == 0)
        return false;
    if (item->syncState() == 5) {
        item->setSyncState(2);
        pushBadge(item->displayPath(), QStringLiteral("syncing"));
    }
    if (!DVFileCacheManager::getNewDVFileUploadWithDVItem(item)) {
        Log::write(QStringLiteral("ERROR: no upload record could be made for %1").arg(item->displayPath()));
        return false;
    }
    // The folders from the parent up to the category folder are in transfer now.
    if (const std::shared_ptr<DVItem> folder = item->parent())
        itemManager_->settleFolderStatesFrom(folder);
    DVFileCacheManager::sharedInstance().uploadQueue().async(
        [] { DVFileCacheManager::sharedInstance().getIsUploadingAndStartUpload(); });
    if (DVServiceWindows::current()->uploadingViewVisible()) {
        const DVObjectID objectID = item->objectID();
        DVItemManager* store = itemManager_;
        Dispatch::mainAsync([store, objectID] {
            const std::shared_ptr<DVManagedObjectContext> context = store->managedObjectContext();
            if (const std::shared_ptr<DVItem> row = context ? context->objectWithIDAs<DVItem>(objectID) : nullptr)
                DVServiceWindows::current()->addTheUploadingCell(row);
        });
    }
    return true;
}

bool DVFileSystemCoordinator::checkWriteAuth(const QString& path)
{
    const std::shared_ptr<DVItem> item = itemManager_ ? itemManager_->itemWithDisplayPath(path) : nullptr;
    return !item || !(item->attrbute() & 0x1 || item->attrbute() & 0x800);
}

qint64 DVFileSystemCoordinator::writeThroughCache(const QString& path, DVFileHandle* handle, quint64 size, qint64 offset,
                                                  const std::function<qint64()>& write, std::optional<DVError>* error)
{
    const std::shared_ptr<DVItem> item = fetchServerFile(path);
    if (!item)
        return write();
    // The blocks around the edit are fetched first; the edit is on record before its bytes go in.
    return DVBlockCache::writeRange(item, offset, size, [&] {
        recordEditOf(item, handle);
        return write();
    }, error);
}

void DVFileSystemCoordinator::recordEditOf(const std::shared_ptr<DVItem>& item, DVFileHandle* handle)
{
    if (!handle || handle->editRecorded() || item->entityName() != QLatin1String("DVItem"))
        return;
    if (DVFileCacheManager::recordPendingEdit(item))
        handle->setEditRecorded(true);
}

bool DVFileSystemCoordinator::resizeThroughCache(const QString& path, DVFileHandle* handle, qint64 length,
                                                 const std::function<bool()>& resize, FileSystemError* error)
{
    const std::shared_ptr<DVItem> item = fetchServerFile(path);
    std::optional<DVError> failure;
    const bool done = item ? DVBlockCache::truncateToSize(item, length, [&] {
        recordEditOf(item, handle);
        return resize();
    }, &failure) : resize();
    if (!done) {
        if (error)
            *error = failure ? volumeError(*failure) : FileSystemError::posixFromErrno();
        return false;
    }
    // A change of the length counts as a write of the file, sent at the handle's close.
    if (handle)
        handle->setWritten(true);
    return true;
}

bool DVFileSystemCoordinator::truncateFileAtPath(const QString& path, DVFileHandle* handle, qint64 length,
                                                 FileSystemError* error)
{
    const std::shared_ptr<DVItem> item = itemAtPathInThisContext(path);
    if (!item || item->isDir() || length < 0) {
        if (error)
            *error = FileSystemError::posix(item ? EINVAL : ENOENT);
        return false;
    }
    if (!handle)
        return truncateClosedFileAtPath(path, length, error);
    const QByteArray cacheFile = QFile::encodeName(item->backupPath());
    return resizeThroughCache(path, handle, length, [&] { return ::truncate(cacheFile.constData(), length) == 0; }, error);
}

bool DVFileSystemCoordinator::truncateClosedFileAtPath(const QString& path, qint64 length, FileSystemError* error)
{
    // By path (truncate(1)) no close follows: the file is opened here as a program would open it (its
    // cache made ready, a view-only file refused), cut through that handle and closed, which hands it
    // to the upload path.
    FileSystemError openError;
    const std::shared_ptr<DVFileHandle> handle = openFileAtPath1(path, 2, &openError);
    if (!handle || !openError.isNull()) {
        if (handle)
            handle->closeFile();
        if (error)
            *error = !openError.isNull() ? openError : FileSystemError::posix(ENOENT);
        return false;
    }
    const bool done = truncateFileAtPath(path, handle.get(), length, error);
    if (!closeFileAtPath(path, handle) && done) {
        if (error)
            *error = FileSystemError::posix(EIO, QStringLiteral("the cut file was not handed to the upload path"));
        return false;
    }
    return done;
}

std::shared_ptr<DVItem> DVFileSystemCoordinator::fetchServerFile(const QString& path)
{
    const std::shared_ptr<DVItem> item = itemAtPathInThisContext(path);
    return item && item->itemType() == kServerItem ? item : nullptr;
}
