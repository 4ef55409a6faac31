// Removing files and folders on the volume. A server item the server holds is deleted there first and
// only then here; what the server never had (new files not yet uploaded, local items) goes locally only;
// an upload of the item is cancelled, never a reason to refuse; the tree's own folders stay. Locally
// means the cache entry, the block bitmap and the item in the store (with its records); the folders above
// then settle their states.
#include "Diskmere/DVFileSystemCoordinator.h"

#include "cache/DVBlockBitmap.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "session/DVNetworking.h"
#include "session/ErrorMessage.h"
#include "session/PathUtils.h"
#include "store/DVItemManager.h"
#include "store/PathComponents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kRemoveAction = QStringLiteral("DVRemove");
const QString kRemoveSyncFile = QStringLiteral("removeSyncFile");
const QList<qint64> kRemoveEndingCodes = {401001, 401033, 401036, 404027};
const QList<qint64> kDelayedRemoveEndingCodes = {401001, 401033};
// How long the server delete of a local item with the server-file flag waits for a create, a move or
// an exchange of content that takes the item back.
constexpr std::chrono::milliseconds kDelayedRemoval(500);

DelayedActions::Key delayedRemovalKey(const std::shared_ptr<DVItem>& item)
{
    return {QString::number(item->objectID().key()), kRemoveSyncFile};
}

QString parentPathOf(const std::shared_ptr<DVItem>& item)
{
    return PathComponents::stringByDeletingLastPathComponent(item->displayPath());
}

} // namespace

bool DVFileSystemCoordinator::removeDirectoryAtPath(const QString& path, std::optional<DVError>* error)
{
    std::shared_ptr<DVItem> item = itemAtPathInThisContext(path);
    if (item && item->isDir()) {
        // A folder goes only when it is empty, as rmdir promises: a server folder whose children were not
        // listed lately is listed first, so that no document the server holds inside goes with it.
        if (item->itemType() == 2 && !wasFolderListed(item)) {
            listDirectoryAtPath(path, nullptr);
            item = itemAtPathInThisContext(path);
        }
        if (item && !item->child().isEmpty()) {
            if (error)
                *error = DVError(NSPOSIXErrorDomain, ENOTEMPTY);
            Log::write(QStringLiteral("remove item fail at:%1").arg(path));
            return false;
        }
    }
    return removeItemAtPath(path, error);
}

bool DVFileSystemCoordinator::removeItemAtPath(const QString& path, std::optional<DVError>* error)
{
    const std::shared_ptr<DVItem> item = itemAtPathInThisContext(path);
    const quint64 type = item ? item->itemType() : 0;
    const bool isFile = item && !item->isDir();
    std::optional<DVError> failure;
    bool removed = false;
    bool deferred = false;
    switch (type) {
    case 0:
        removed = removeNoSyncItem(item, &failure);
        break;
    case 1:
        break;
    case 2:
        removed = removeServerItem(item, &failure);
        deferred = true; // gone here already
        break;
    case 4:
        if (item->flag() == DVItemFlagSyncFile) {
            const DVObjectID itemID = item->objectID();
            delayedActions_->schedule(delayedRemovalKey(item), kDelayedRemoval, [this, itemID] { removeSyncFile(itemID); });
            removed = true;
            deferred = true;
        } else {
            removed = removeNoSyncItem(item, &failure);
        }
        break;
    default:
        Log::write(QStringLiteral("Warring: removeItem <%1: %2 flag %3>").arg(item->entityName(), item->displayPath(), item->flag()));
        break;
    }
    if (removed && !deferred)
        removed = removeItemLocally(item);
    if (error)
        *error = failure;
    if (!removed) {
        Log::write(QStringLiteral("remove item fail at:%1").arg(path));
    } else {
        invalidateKernelCacheOfPaths({path, PathComponents::stringByDeletingLastPathComponent(path)});
        if (isFile)
            processEvent(path, kVolumeEventRemoved);
    }
    return removed;
}

bool DVFileSystemCoordinator::removeSyncItem(const std::shared_ptr<DVItem>& item, std::optional<DVError>* error)
{
    DVNetworking& networking = DVNetworking::sharedNetworking();
    const QString flag = item->flag();
    std::optional<DVError> refused;
    bool deleted = false;
    if (flag == DVItemFlagSyncDirectory || (flag == DVItemFlagSyncEntry && item->isDir())) {
        deleted = networking.requestRemoveDirWithDocID(item->identifier(), &refused);
    } else if (flag == DVItemFlagSyncFile || flag == DVItemFlagSyncEntry) {
        deleted = networking.requestRemoveFileWithDocID(item->identifier(), &refused);
    } else {
        const DVError shown = ErrorMessage::errorForDeleteBadPermissionsName(item->name());
        showDVAlertWithShowsSuppressionButton(false, kRemoveAction, shown);
        itemManager_->createFailedDVLog(parentPathOf(item), 1, item->name(), item->isDir(), shown);
        return false;
    }
    if (!deleted) {
        const DVError serverError = refused.value_or(ErrorMessage::errorForNetBreak());
        const qint64 code = serverError.code();
        const QString lockUser = serverError.userInfo().value(QStringLiteral("lockUser")).toString();
        DVError shown;
        if (code == 403002)
            shown = ErrorMessage::errorForDeleteBadPermissionsName(item->name());
        else if (code == 403155)
            shown = ErrorMessage::errorForDeleteFileOutbox();
        else if (code == 403031 && serverError.userInfo().contains(QStringLiteral("lockUser")))
            shown = ErrorMessage::errorForLockRemoveFile(item->name(), lockUser);
        else
            shown = ErrorMessage::errorForErrorList(serverError);
        showServerRefusal(kRemoveAction, shown, code, kRemoveEndingCodes);
        itemManager_->createFailedDVLog(parentPathOf(item), 1, item->name(), item->isDir(), shown);
        if (error)
            *error = ErrorMessage::errorForForbiden();
        return false;
    }
    if (error)
        error->reset();
    // Written while the item still exists; the caller then deletes it locally.
    itemManager_->createDVLogBy(item, 1, QString(), item->isDir());
    return true;
}

bool DVFileSystemCoordinator::removeNoSyncItem(const std::shared_ptr<DVItem>&, std::optional<DVError>* error)
{
    if (error)
        error->reset();
    return true;
}

bool DVFileSystemCoordinator::cancelDelayedRemovalOf(const std::shared_ptr<DVItem>& item)
{
    return item && delayedActions_->cancel(delayedRemovalKey(item));
}

void DVFileSystemCoordinator::removeSyncFile(const DVObjectID& itemID)
{
    const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext();
    const std::shared_ptr<DVItem> item = context ? context->objectWithIDAs<DVItem>(itemID) : nullptr;
    if (!item || item->flag() != DVItemFlagSyncFile)
        return; // taken over meanwhile: nothing to delete
    const QString path = item->displayPath();
    const QString parentPath = parentPathOf(item);
    const QString name = item->name();
    std::optional<DVError> refused;
    if (!DVNetworking::sharedNetworking().requestRemoveFileWithDocID(item->identifier(), &refused)) {
        const DVError serverError = refused.value_or(ErrorMessage::errorForNetBreak());
        const DVError shown = serverError.code() == 403002 ? ErrorMessage::errorForDeleteBadPermissionsName(name)
                                                           : ErrorMessage::errorForErrorList(serverError);
        const bool ends = kDelayedRemoveEndingCodes.contains(serverError.code());
        DVItemManager* store = itemManager_;
        showDVAlertWithShowsSuppressionButton(false, QStringLiteral("DVRemove"), shown, [=, this] {
            store->createFailedDVLog(parentPath, 1, name, false, shown);
            if (ends)
                terminate();
        });
    }
    // The volume was told the file is gone: it leaves the store also when the server kept it, or it would
    // come back at the next listing. A refusal stays on record in the failed row.
    removeItemLocally(item);
    // Not from here: a create at the path may be waiting in the volume for this run to end, and the
    // kernel's invalidation would wait for that create.
    Dispatch::globalAsync([this, path, parentPath] { invalidateKernelCacheOfPaths({path, parentPath}); });
}

bool DVFileSystemCoordinator::removeItemLocally(const std::shared_ptr<DVItem>& item)
{
    if (!item)
        return true;
    bool removed = true;
    const QString backupPath = item->backupPath();
    if (!backupPath.isEmpty() && PathUtils::exist(backupPath)) {
        const QFileInfo entry(backupPath);
        removed = entry.isDir() && !entry.isSymLink() ? QDir(backupPath).removeRecursively() : QFile::remove(backupPath);
    }
    if (const std::shared_ptr<DVFileCache> cache = item->dvFileCache(); cache && !cache->bitmap().isEmpty())
        DVBlockBitmap::remove(cache->bitmap());
    const std::shared_ptr<DVItem> folder = item->parent();
    if (!itemManager_->removeItem(item))
        Log::write(QStringLiteral("ERROR: the removed item %1 could not be deleted from the store").arg(item->displayPath()));
    else if (folder)
        itemManager_->settleFolderStatesFrom(folder);
    return removed;
}
