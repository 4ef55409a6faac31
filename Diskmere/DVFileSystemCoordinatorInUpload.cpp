// Renames, moves and removes of files in upload. None is refused because of an upload: each runs while
// the upload steps are held off (DVFileCacheManager::withUploadsHeld), so it meets the upload not begun,
// between two steps or ended. A removed file's upload is cancelled and its record goes with the item;
// a file the server has not met yet is renamed and moved here, its record following, and an upload that
// was under way under the old name or folder begins again under the new one; a document of the server
// is renamed or moved on the server by its id, which its upload goes on sending to.
#include "Diskmere/DVFileSystemCoordinator.h"

#include "cache/DVFileCacheManager.h"
#include "platform/Log.h"
#include "session/DVNetworking.h"
#include "store/DVItemManager.h"
#include "upload/DVFileUploader.h"

namespace {

// The record of the upload running at or below the item, in the item's context; an empty id when none runs.
DVObjectID runningRecordAt(const std::shared_ptr<DVItem>& item)
{
    const std::shared_ptr<DVManagedObjectContext> context = item->managedObjectContext();
    if (!item->isDir()) {
        const std::shared_ptr<DVFileUpload> record = item->dvFileUpload();
        return record && DVFileCacheManager::sharedInstance().isRunning(record->objectID()) ? record->objectID() : DVObjectID();
    }
    const QString below = item->displayPath() + QLatin1Char('/');
    for (const std::shared_ptr<DVFileUpload>& running : DVFileCacheManager::sharedInstance().uploadArray()) {
        const std::shared_ptr<DVFileUpload> record = context ? context->objectWithIDAs<DVFileUpload>(running->objectID()) : nullptr;
        const std::shared_ptr<DVItem> file = record ? record->dvItem() : nullptr;
        if (file && file->displayPath().startsWith(below))
            return record->objectID();
    }
    return {};
}

// The fields of a multi-part upload begun for a new document: its id and revision name nothing on the
// server until the upload ends, under the name and folder it began with.
void forgetBegunUpload(const std::shared_ptr<DVFileUpload>& record, const std::shared_ptr<DVItem>& item)
{
    for (const char* key : {"uploadid", "uploadPartIndex", "partsMessageDic", "identifier", "rev"})
        record->setValueForKey(QLatin1String(key), QVariant());
    item->setValueForKey(QStringLiteral("identifier"), QVariant());
}

} // namespace

void DVFileSystemCoordinator::whileUploadsHeld(const std::shared_ptr<DVItem>& item, bool stopIt,
                                               const std::function<void(bool uploadRan)>& change)
{
    // Nothing runs for it: a check that starts its upload later reads the record as this change leaves it.
    const DVObjectID running = runningRecordAt(item);
    if (running.isNull()) {
        change(false);
        return;
    }
    DVFileCacheManager::sharedInstance().withUploadsHeld(running, stopIt, [&] {
        // The upload may have moved on before it paused: the item as the store holds it now.
        if (const std::shared_ptr<DVManagedObjectContext> context = item->managedObjectContext())
            context->refreshObject(item, true);
        change(true);
    });
}

void DVFileSystemCoordinator::followInUploadRecord(const std::shared_ptr<DVItem>& item, bool uploadRan)
{
    const std::shared_ptr<DVFileUpload> record = item ? item->dvFileUpload() : nullptr;
    if (!record)
        return;
    const std::shared_ptr<DVItem> parent = item->parent();
    const QString parentID = parent ? parent->identifier() : QString();
    const bool changed = record->docName() != item->name() || record->parentDocID() != parentID;
    record->setDocName(item->name());
    record->setParentDocID(parentID);
    // A document of the server: its uploads go by its id, wherever it is.
    if (!changed || item->path().isEmpty() || record->status() == 2)
        return;
    DVFileCacheManager& uploads = DVFileCacheManager::sharedInstance();
    if (uploadRan || uploads.isRunning(record->objectID())) {
        beginUploadAgain(item);
        return;
    }
    if (!record->uploadid().isEmpty() || !record->identifier().isEmpty())
        forgetBegunUpload(record, item);
    // A failed upload (a name the server refused, say) is tried again under the new name.
    if (record->status() == 3) {
        record->setStatus(0);
        record->setNeedUpload(true);
        item->setSyncState(4);
    }
}

void DVFileSystemCoordinator::beginUploadAgain(const std::shared_ptr<DVItem>& item)
{
    // The upload was under way under the old name or folder (and is cancelled): a record of its own begins
    // it again, and what is left of the old record's driver finds its record gone and stops.
    const std::shared_ptr<DVFileUpload> record = item->dvFileUpload();
    const std::shared_ptr<DVManagedObjectContext> context = item->managedObjectContext();
    if (!record || !context)
        return;
    context->deleteObject(record);
    item->setValueForKey(QStringLiteral("identifier"), QVariant());
    item->setSyncState(4);
    if (const std::optional<DVError> failure = saveMoveChanges(context))
        Log::write(QStringLiteral("ERROR: the upload of %1 could not begin again: %2").arg(item->displayPath(), failure->description()));
    if (!DVFileCacheManager::getNewDVFileUploadWithDVItem(item))
        Log::write(QStringLiteral("ERROR: no upload record could be made for %1").arg(item->displayPath()));
}

void DVFileSystemCoordinator::uploadWhereItIsNow(const std::shared_ptr<DVItem>& item)
{
    // An upload that a check started while the change was saved may have read the old name or folder.
    const std::shared_ptr<DVFileUpload> record = item && !item->isDir() ? item->dvFileUpload() : nullptr;
    if (record && !item->path().isEmpty() && DVFileCacheManager::sharedInstance().isRunning(record->objectID())) {
        whileUploadsHeld(item, true, [&](bool) {
            if (!item->path().isEmpty() && item->dvFileUpload())
                beginUploadAgain(item);
        });
    }
    DVFileCacheManager::sharedInstance().resfreshUploadFile();
}

bool DVFileSystemCoordinator::removeServerItem(const std::shared_ptr<DVItem>& item, std::optional<DVError>* error)
{
    const DVObjectID itemID = item->objectID();
    const std::shared_ptr<DVItem> folder = item->parent();
    QString deleted;
    bool removed = false;
    whileUploadsHeld(item, true, [&](bool) {
        // A file never uploaded exists here only (the document its upload may have made is seen to below).
        const bool onServer = item->isDir() || item->path().isEmpty();
        if (onServer && !item->identifier().isEmpty()) {
            if (!removeSyncItem(item, error))
                return;
            deleted = item->identifier();
        }
        removed = removeItemLocally(item);
    });
    if (!removed)
        return false;
    // The first upload of a file made on the volume made a document that no name stands for any more.
    if (const QString made = DVFileUploader::takeNewDocumentOf(itemID); !made.isEmpty() && made != deleted) {
        std::optional<DVError> removeError;
        if (!DVNetworking::sharedNetworking().requestRemoveFileWithDocID(made, &removeError))
            Log::write(QStringLiteral("ERROR: the document made for a removed file could not be removed: %1")
                           .arg(removeError ? removeError->description() : QString()));
    }
    return true;
}
