// The hand-over of a folder made locally to a server folder (when a rename or move gives it a place on
// the server): its subfolders are made on the server, its files become new server files waiting for
// their first upload, sharing the local files' cache files. The local items stay; the caller removes them.
#include "Diskmere/DVFileSystemCoordinator.h"

#include "cache/DVBackupManager.h"
#include "platform/Log.h"
#include "session/DVFileSystemGuard.h"
#include "session/DVNetworking.h"
#include "store/DVItemManager.h"
#include "store/DVSyncItemParser.h"
#include "store/PathComponents.h"

// Walks the local folder's children depth first: a file is inserted, linked, saved and then passed
// on for upload, while a folder is first requested from the server and then entered by a recursive
// call with the new server item as target. The order matters because a folder request names its
// parent by the server's identifier. The result tells whether anything was added at this level,
// not whether everything went over; failures of subfolders are reported through error.
bool DVFileSystemCoordinator::updateContentsOfDirectory(const std::shared_ptr<DVItem>& localFolder,
                                                        const std::shared_ptr<DVItem>& syncFolder,
                                                        std::optional<DVError>* error)
{
    const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext();
    // The target is fetched again by its object ID so that it belongs to the same context as the
    // items created below and linked to it. A null argument or an ID that finds nothing gives
    // false before anything is changed.
    const std::shared_ptr<DVItem> folder = context && syncFolder ? context->objectWithIDAs<DVItem>(syncFolder->objectID()) : nullptr;
    if (!folder || !localFolder)
        return false;
    bool added = false;
    for (const std::shared_ptr<DVItem>& child : localFolder->child()) {
        const QString name = PathComponents::lastPathComponent(child->displayPath());
        // A skipped name touches neither added nor error: a folder holding nothing but such names
        // gives false without an error.
        const quint64 nameType = DVFileSystemGuard::defaultGuard().analyseNameType(name);
        if (nameType == DVFileNameTypeForbidden || nameType == DVFileNameTypeNoSync)
            continue;
        if (child->isKindOfEntity(QStringLiteral("DVFile"))) {
            std::shared_ptr<DVItem> file;
            context->performBlockAndWait([&] {
                file = std::dynamic_pointer_cast<DVItem>(
                    itemManager_->insertNewItemWithDisplayName1(name, QStringLiteral("DVItem"), DVItemFlagSyncFile, context));
                if (!file)
                    return;
                file->setIsDir(false);
                file->setTemp(false);
                file->setPath(QStringLiteral("local"));
                file->setSyncState(4);
                file->setAttrbute(kReplaceRight);
                // Linked before the save, so that one save stores the file together with its place
                // in the folder.
                folder->addChildObject(file);
                file->setBackupPath(child->backupPath());
                saveContext(context);
            });
            if (file) {
                added = true;
                uploadFile1(file);
            }
        } else if (child->isKindOfEntity(QStringLiteral("DVDirectory"))) {
            std::optional<DVError> failure;
            const std::optional<QByteArray> reply =
                DVNetworking::sharedNetworking().requestCreateDirWithParentDocID(folder->identifier(), name, &failure);
            if (error)
                *error = failure;
            if (failure || !reply) {
                Log::write(QStringLiteral("ERROR: the folder %1 could not be made on the server; it stays local")
                               .arg(child->displayPath()));
                continue;
            }
            const std::shared_ptr<DVItem> made =
                itemManager_->newSyncItemWithDescriptor1(DVSyncItemParser::parserDirectoryWithData(*reply), context);
            if (!made)
                continue;
            made->setName(name);
            made->setIsDir(true);
            // The name and the parent must be set before displayPath() is read below, as the path
            // is built from both.
            folder->addChildObject(made);
            added = true;
            std::optional<DVError> nested;
            updateContentsOfDirectory(child, made, &nested);
            if (error)
                *error = nested;
            if (!nested)
                made->setBackupPath(backupManager_->renderDirectoryWithKey(made->displayPath(), backupManager_->persistentFolder()));
            saveContext(context);
        }
    }
    return added;
}
