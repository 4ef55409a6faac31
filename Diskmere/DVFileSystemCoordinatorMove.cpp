// Moves on the volume, sorted by what lies at the destination. A file put over an existing server file
// (how most programs save: a temporary file renamed over the document) hands its content to that file,
// which keeps its identity and history and is queued for upload. Within one folder the item is renamed.
// Between folders a server item moves on the server, a local item is re-parented or becomes a server
// item; a new last name is then applied by the rename's rules.
#include "Diskmere/DVFileSystemCoordinator.h"

#include "cache/DVBlockCache.h"
#include "cache/DVFileCacheManager.h"
#include "cache/DVFileHandle.h"
#include "platform/Log.h"
#include "session/DVFileSystemGuard.h"
#include "session/DVNetworking.h"
#include "session/ErrorMessage.h"
#include "store/DVItemManager.h"
#include "store/PathComponents.h"
#include "upload/DVFileUploader.h"

#include <QFile>

#include <cerrno>

namespace {

// Only the trash folder at the top of the volume, and what lies below it, counts as the trash.
const QString kRootTrash = QStringLiteral("/.Trashes");

bool isServerFile(const std::shared_ptr<DVItem>& item)
{
    return item && !item->isDir() && (item->flag() == DVItemFlagSyncFile || item->flag() == DVItemFlagSyncEntry);
}

bool sameItem(const std::shared_ptr<DVItem>& a, const std::shared_ptr<DVItem>& b)
{
    return a && b && a->objectID() == b->objectID();
}

bool isInRootTrash(const QString& path)
{
    return path == kRootTrash || path.startsWith(kRootTrash + QLatin1Char('/'));
}

DVError posixError(int code)
{
    return DVError(NSPOSIXErrorDomain, code);
}

} // namespace

bool DVFileSystemCoordinator::moveItemAtPath(const QString& source, const QString& destination,
                                             std::optional<DVError>* error)
{
    const QString sourceParent = PathComponents::stringByDeletingLastPathComponent(source);
    const QString destinationParent = PathComponents::stringByDeletingLastPathComponent(destination);
    const QString newName = PathComponents::lastPathComponent(destination);
    const std::shared_ptr<DVItem> sourceItem = itemAtPathInThisContext(source);
    const std::shared_ptr<DVItem> destinationItem = itemAtPathInThisContext(destination);
    std::optional<DVError> failure;
    bool moved = false;
    if (sameItem(sourceItem, destinationItem)) {
        // Lookups ignore case, so "a.txt" -> "A.txt" finds the source itself at the destination: it is
        // renamed in place, and nothing is removed or taken over.
        moved = sourceItem->name() == newName || renameItemAtPath(source, newName, &failure);
    } else if (isServerFile(destinationItem)) {
        moved = takeOverItemAtPath(destinationItem, source, destination, &failure);
    } else if (sameItem(itemAtPathInThisContext(sourceParent), itemAtPathInThisContext(destinationParent))) {
        moved = (!destinationItem || removeReplacedItemAtPath(destination, &failure))
                && renameItemAtPath(source, newName, &failure);
    } else {
        moved = moveToOtherFolder(source, destination, &failure);
    }
    if (error)
        *error = failure;
    if (!moved)
        Log::write(QStringLiteral("MOVE FAILED!"));
    // The kernel moved its entry as asked; where the result differs (a name the server changed, an answer
    // that changed nothing, a refusal after a move) the next stat and listing show the volume's answer.
    invalidateKernelCacheOfPaths({source, destination, sourceParent, destinationParent});
    return moved;
}

bool DVFileSystemCoordinator::takeOverItemAtPath(const std::shared_ptr<DVItem>& destination, const QString& source,
                                                 const QString& destinationPath, std::optional<DVError>* error)
{
    if (!(destination->attrbute() & kReplaceRight)) {
        *error = posixError(EACCES);
        return false;
    }
    std::shared_ptr<DVItem> sourceItem = itemAtPathInThisContext(source);
    if (!sourceItem || sourceItem->isDir()) {
        *error = posixError(sourceItem ? ENOTDIR : ENOENT);
        return false;
    }
    if (sourceItem->itemType() == 2 && sourceItem->path().isEmpty()) {
        // A source that is itself a document of the server may be cached in part or not at all: its cache
        // file is set up as an open does and its missing blocks come first, or the destination would
        // send holes as content.
        FileSystemError openError;
        if (const std::shared_ptr<DVFileHandle> handle = openFileAtPath1(source, 2, &openError))
            handle->closeFile();
        sourceItem = itemAtPathInThisContext(source);
        if (!sourceItem) {
            *error = posixError(ENOENT);
            return false;
        }
        DVFileCacheManager::sharedInstance().waitForReadAheadsOf(sourceItem, kReadAheadWaitMs);
        if (!DVBlockCache::fetchForUpload(sourceItem, error))
            return false;
    }
    // From the exchange on the destination holds the user's content: that is on record first, so a listing
    // merged meanwhile keeps it rather than taking the server's revision for newer and resetting the cache.
    if (!DVFileCacheManager::recordPendingEdit(destination)) {
        *error = posixError(EIO);
        return false;
    }
    cancelDelayedRemovalOf(destination);
    const QString content = sourceItem->backupPath();
    const std::shared_ptr<DVFileCache> sourceCache = sourceItem->dvFileCache();
    const QString sourceBitmap = sourceCache ? sourceCache->bitmap() : QString();
    // The destination owns the source's cache file from now on; every block of it is the user's, so no
    // read fetches the server's older bytes over it.
    DVBlockCache::exchangeContents(destination, [&] {
        destination->setBackupPath(content);
        return true;
    });
    if (const std::optional<DVError> saveError = saveMoveChanges(destination->managedObjectContext())) {
        *error = saveError;
        return false;
    }
    // The source's name is gone, as rename(2) leaves it: its item goes with its upload record (an upload
    // of it under way is cancelled), and so does what the server holds under it, a document of its own
    // or the first upload of a file made on the volume (a program's temporary file, sent before it was
    // renamed over the document), or it would come back at the next listing.
    const DVObjectID sourceID = sourceItem->objectID();
    const std::shared_ptr<DVItem> sourceFolder = sourceItem->parent();
    QString sourceDocument;
    whileUploadsHeld(sourceItem, true, [&](bool) {
        if (sourceItem->itemType() == 2 && sourceItem->path().isEmpty())
            sourceDocument = sourceItem->identifier();
        itemManager_->removeItem(sourceItem);
    });
    if (const QString made = DVFileUploader::takeNewDocumentOf(sourceID); !made.isEmpty())
        sourceDocument = made;
    if (!sourceDocument.isEmpty() && sourceDocument != destination->identifier()) {
        std::optional<DVError> removeError;
        if (!DVNetworking::sharedNetworking().requestRemoveFileWithDocID(sourceDocument, &removeError))
            Log::write(QStringLiteral("ERROR: the document of a file saved over %1 could not be removed: %2")
                           .arg(destinationPath, removeError ? removeError->description() : QString()));
    }
    if (sourceFolder)
        itemManager_->settleFolderStatesFrom(sourceFolder);
    const std::shared_ptr<DVFileCache> destinationCache = destination->dvFileCache();
    if (!sourceBitmap.isEmpty() && (!destinationCache || destinationCache->bitmap() != sourceBitmap))
        QFile::remove(sourceBitmap);
    const std::shared_ptr<DVItem> taken = itemAtPathInThisContext(destinationPath);
    if (!taken || !uploadFile1(taken, true))
        Log::write(QStringLiteral("ERROR: the new content of %1 could not be queued for upload").arg(destinationPath));
    return true;
}

bool DVFileSystemCoordinator::removeReplacedItemAtPath(const QString& path, std::optional<DVError>* error)
{
    const std::shared_ptr<DVItem> replaced = itemAtPathInThisContext(path);
    if (!replaced)
        return true;
    std::optional<DVError> failure;
    if (replaced->isDir()) {
        // As rename promises: a folder is replaced only when it is empty, never with its contents.
        if (!removeDirectoryAtPath(path, &failure) && failure && failure->code() == ENOTEMPTY
            && failure->domain() == NSPOSIXErrorDomain) {
            *error = failure;
            return false;
        }
        return true;
    }
    removeItemAtPath(path, nullptr);
    return true;
}

bool DVFileSystemCoordinator::moveToOtherFolder(const QString& source, const QString& destination,
                                                std::optional<DVError>* error)
{
    const QString parentPath = PathComponents::stringByDeletingLastPathComponent(destination);
    const QString newName = PathComponents::lastPathComponent(destination);
    const std::shared_ptr<DVItem> parent = itemAtPathInThisContext(parentPath);
    if (!parent) {
        Log::write(QStringLiteral("ERROR: itemDestinationParent is nil!"));
        return false;
    }
    const std::shared_ptr<DVItem> item = itemAtPathInThisContext(source);
    const std::shared_ptr<DVItem> destinationItem = itemAtPathInThisContext(destination);
    const quint64 kind = item ? item->itemType() : 0;
    bool moved = false;
    bool merged = false; // a local folder's contents went into the existing folder at the destination
    if (kind == 2) {
        if (parent->itemType() == 2) {
            if (destinationItem && !removeReplacedItemAtPath(destination, error))
                return false;
            const std::shared_ptr<DVItem> oldFolder = item->parent();
            const auto moveIt = [&](bool uploadRan) {
                moved = moveSyncItem(item, parent, error);
                if (moved)
                    *error = reparent(item, parent, uploadRan);
            };
            // A file never uploaded moves with its record while its upload is held off (begun again there).
            if (!item->isDir() && !item->path().isEmpty())
                whileUploadsHeld(item, true, moveIt);
            else
                moveIt(false);
            if (moved) {
                uploadWhereItIsNow(item);
                if (oldFolder)
                    itemManager_->settleFolderStatesFrom(oldFolder);
                itemManager_->settleFolderStatesFrom(parent);
            }
        } else if (parent->itemType() == 4 && isInRootTrash(destination)) {
            return removeItemAtPath(source, error);
        } else {
            *error = posixError(ENOENT);
            return false;
        }
    } else if (kind == 4) {
        const quint64 nameType = DVFileSystemGuard::defaultGuard().analyseNameType(newName);
        if (parent->itemType() == 2 || (parent->itemType() == 1 && nameType == DVFileNameTypeNormal)) {
            merged = destinationItem != nullptr;
            moved = moveNoSyncItemToParentSyncItem(item, parent, destinationItem, error);
        } else {
            if (destinationItem && !removeReplacedItemAtPath(destination, error))
                return false;
            moved = moveNoSyncItemToParentNoSyncItem(item, parent, error);
        }
    } else {
        Log::write(QStringLiteral("ERROR: moveItemAtPath error!"));
        return false;
    }
    if (!moved || *error)
        return moved;
    // The move kept the item's name; a new last name is a rename after it, also where it replaced an item
    // of that name, as rename(2) promises (into an existing folder a local folder's contents were merged
    // instead).
    const QString movedPath = PathComponents::stringByAppendingPathComponent(parentPath, PathComponents::lastPathComponent(source));
    if (merged || PathComponents::lastPathComponent(source) == newName)
        return true;
    return renameItemAtPath(movedPath, newName, error);
}

std::optional<DVError> DVFileSystemCoordinator::reparent(const std::shared_ptr<DVItem>& item,
                                                         const std::shared_ptr<DVItem>& parent, bool uploadRan)
{
    if (const std::shared_ptr<DVItem> old = item->parent())
        old->removeChildObject(item);
    parent->addChildObject(item);
    followInUploadRecord(item, uploadRan);
    return saveMoveChanges(item->managedObjectContext());
}

std::optional<DVError> DVFileSystemCoordinator::saveMoveChanges(const std::shared_ptr<DVManagedObjectContext>& context)
{
    DVError failure;
    const bool saved = (!context || !context->hasChanges() || context->save(&failure)) && itemManager_->saveChanges(&failure);
    return saved ? std::nullopt : std::optional<DVError>(failure);
}
