// A local item that a rename or a move gives a normal name inside a server folder becomes a server item:
// a file a new server file waiting for its first upload (its cache file taken over as it is), a folder
// a folder made on the server at once with the local folder's contents handed over.
#include "Diskmere/DVFileSystemCoordinator.h"

#include "cache/DVBackupManager.h"
#include "session/DVNetworking.h"
#include "session/ErrorMessage.h"
#include "store/DVItemManager.h"
#include "store/DVSyncItemParser.h"

std::shared_ptr<DVItem> DVFileSystemCoordinator::serverFileForLocalFile(const std::shared_ptr<DVItem>& local,
                                                                        const std::shared_ptr<DVItem>& folder,
                                                                        const QString& name)
{
    const std::shared_ptr<DVItem> file = std::dynamic_pointer_cast<DVItem>(
        itemManager_->insertNewItemWithDisplayName1(name, QStringLiteral("DVItem"), DVItemFlagSyncFile, managedObjectContext()));
    if (!file)
        return nullptr;
    file->setIsDir(false);
    file->setTemp(false);
    file->setPath(DVItemPathLocal);
    file->setSyncState(4);
    file->setAttrbute(kReplaceRight); // what every file made on the volume gets
    folder->addChildObject(file);
    file->setBackupPath(local->backupPath());
    if (const std::shared_ptr<DVItem> old = local->parent())
        old->removeChildObject(local); // detached, not deleted
    return file;
}

std::shared_ptr<DVItem> DVFileSystemCoordinator::serverFolderForLocalFolder(const std::shared_ptr<DVItem>& local,
                                                                            const std::shared_ptr<DVItem>& folder,
                                                                            const QString& name,
                                                                            std::optional<DVError>* refused,
                                                                            std::optional<DVError>* carried)
{
    const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext();
    std::optional<DVError> failure;
    const std::optional<QByteArray> reply =
        DVNetworking::sharedNetworking().requestCreateDirWithParentDocID(folder->identifier(), name, &failure);
    if (failure || !reply) {
        *refused = failure.value_or(ErrorMessage::errorForNetBreak());
        return nullptr;
    }
    const std::shared_ptr<DVItem> made =
        itemManager_->newSyncItemWithDescriptor1(DVSyncItemParser::parserDirectoryWithData(*reply), context);
    if (!made)
        return nullptr;
    made->setName(name);
    made->setIsDir(true);
    folder->addChildObject(made);
    made->setBackupPath(backupManager_->renderDirectoryWithKey(made->displayPath(), backupManager_->persistentFolder()));
    updateContentsOfDirectory(local, made, carried);
    // A hand-over that failed somewhere keeps the local folder in place: what it still holds stays reachable.
    if (!*carried) {
        if (const std::shared_ptr<DVItem> old = local->parent())
            old->removeChildObject(local);
    }
    const std::optional<DVError> saveError = saveMoveChanges(context);
    if (!*carried)
        *carried = saveError;
    return made;
}
