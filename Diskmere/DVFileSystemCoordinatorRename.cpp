// Renaming an item in its folder, whatever its upload. A server item the server holds is renamed there
// first and takes the name the server hands back (it may pick a free one); an item the server never had,
// and a local item, change here only, except that a local item given a normal name inside a server folder becomes a server
// item. Names the guard keeps local leave a server item as it is ("file" -> "file~" backups of editors),
// unless it is an Office document, which takes the name on the server too.
#include "Diskmere/DVFileSystemCoordinator.h"

#include "Diskmere/ServerRefusalText.h"

#include "platform/Log.h"
#include "session/DVFileSystemGuard.h"
#include "session/DVNetworking.h"
#include "session/ErrorMessage.h"
#include "session/RealNameAuthentication.h"
#include "store/DVItemManager.h"
#include "store/PathComponents.h"

namespace {

const QString kRenameAction = QStringLiteral("DVRename");
const QList<qint64> kRenameEndingCodes = {401001, 401033, 401036, 404027};

// Office documents keep their name on the server in step with the volume, also under a local-only name.
bool isOfficeName(const QString& name)
{
    return name.endsWith(QLatin1String(".ppt"), Qt::CaseInsensitive)
           || name.endsWith(QLatin1String(".pptx"), Qt::CaseInsensitive)
           || name.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive);
}

const ServerRefusalText kRenameRefusals = {
    ErrorMessage::errorForRanameFileOutbox,
    ErrorMessage::errorForRenameUserFrozen,
    ErrorMessage::errorForRenameDocFrozen,
    403031,
    ErrorMessage::errorForLockRenameFile,
    ErrorMessage::errorForUserNotAuthenticateRename,
    ErrorMessage::errorForCreateDocNotAuthenticateRename,
    ErrorMessage::errForRenameFileTypeForbidden,
};

} // namespace

bool DVFileSystemCoordinator::renameItemAtPath(const QString& path, const QString& newName, std::optional<DVError>* error)
{
    const std::shared_ptr<DVItem> item = itemAtPathInThisContext(path);
    const QString parentPath = PathComponents::stringByDeletingLastPathComponent(path);
    std::optional<DVError> failure;
    bool renamed = false;
    switch (item ? item->itemType() : 0) {
    case 1: {
        const DVError forbidden = ErrorMessage::errorForRenameDocForbidden();
        itemManager_->createFailedDVLog(parentPath, 2, newName, item->isDir(), forbidden);
        showDVAlertWithShowsSuppressionButton(false, QStringLiteral("DVRename"), forbidden);
        break;
    }
    case 4:
        renamed = renameNoSyncItem(item, newName, &failure);
        break;
    case 2:
        if (!item->isDir() && !item->path().isEmpty()) {
            // Never uploaded: the server meets it under its new name at its first upload (an upload under
            // way begins again); one whose upload ended before it paused is a server file by now.
            whileUploadsHeld(item, true, [&](bool uploadRan) {
                if (!item->path().isEmpty()) {
                    item->setName(newName);
                    followInUploadRecord(item, uploadRan);
                    failure = saveMoveChanges(item->managedObjectContext());
                    renamed = !failure;
                } else {
                    renamed = renameSyncItem(item, newName, &failure);
                }
            });
            if (renamed) {
                uploadWhereItIsNow(item);
                if (const std::shared_ptr<DVItem> folder = item->parent())
                    itemManager_->settleFolderStatesFrom(folder);
            }
        } else {
            renamed = renameSyncItem(item, newName, &failure);
        }
        break;
    default:
        Log::write(QStringLiteral("ERROR rename an unknow type item!"));
        break;
    }
    if (failure) {
        refuseRename(item, path, newName, *failure);
        if (error)
            *error = ErrorMessage::errorForForbiden();
        return false;
    }
    if (error)
        error->reset();
    return renamed;
}

void DVFileSystemCoordinator::refuseRename(const std::shared_ptr<DVItem>& item, const QString& path,
                                           const QString& newName, const DVError& serverError)
{
    const QString name = item ? item->name() : PathComponents::lastPathComponent(path);
    const DVError shown = kRenameRefusals.shownFor(serverError, name);
    if (serverError.code() == 403179)
        showAuthenticateAlertWithShowsSuppressionButton(false, kRenameAction, RealNameAuthentication::authenticationURL(), shown);
    else
        showServerRefusal(kRenameAction, shown, serverError.code(), kRenameEndingCodes);
    itemManager_->createFailedDVLog(PathComponents::stringByDeletingLastPathComponent(path), 2, newName,
                                    item && item->isDir(), shown);
}

bool DVFileSystemCoordinator::renameSyncItem(const std::shared_ptr<DVItem>& item, const QString& newName,
                                             std::optional<DVError>* error)
{
    DVNetworking& networking = DVNetworking::sharedNetworking();
    const quint64 nameType = DVFileSystemGuard::defaultGuard().analyseNameType(newName);
    const QString flag = item->flag();
    const bool noSync = nameType == DVFileNameTypeNoSync;
    if (noSync && !isOfficeName(item->name()))
        return true; // an editor's backup name: the server file stays as it is
    std::optional<DVError> refused;
    QString nameOnServer;
    bool accepted = false;
    if (noSync || flag == DVItemFlagSyncFile || (flag == DVItemFlagSyncEntry && !item->isDir())) {
        accepted = networking.requestRenameFileWithDocID(item->identifier(), newName, &refused, &nameOnServer);
    } else if (flag == DVItemFlagSyncDirectory || flag == DVItemFlagSyncEntry) {
        accepted = networking.requestRenameDirWithDocID(item->identifier(), newName, &refused, &nameOnServer);
    } else {
        return false;
    }
    if (!accepted) {
        *error = refused.value_or(ErrorMessage::errorForNetBreak());
        return false;
    }
    item->setName(nameOnServer.isEmpty() ? newName : nameOnServer);
    followInUploadRecord(item);
    *error = saveMoveChanges(item->managedObjectContext());
    if (!noSync)
        itemManager_->createDVLogBy(item, 2, QString(), item->isDir());
    return true;
}

bool DVFileSystemCoordinator::renameNoSyncItem(const std::shared_ptr<DVItem>& item, const QString& newName,
                                               std::optional<DVError>* error)
{
    const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext();
    const std::shared_ptr<DVItem> folder = item->parent();
    const bool intoServer = folder && folder->itemType() == 2
                            && DVFileSystemGuard::defaultGuard().analyseNameType(newName) == DVFileNameTypeNormal;
    if (!intoServer) {
        item->setName(newName);
        *error = saveMoveChanges(context);
        return !*error;
    }
    if (item->isKindOfEntity(QStringLiteral("DVFile"))) {
        const std::shared_ptr<DVItem> file = serverFileForLocalFile(item, folder, newName);
        if (!file)
            return false;
        *error = saveMoveChanges(context);
        if (!*error)
            uploadFile1(file);
        return !*error;
    }
    if (!item->isKindOfEntity(QStringLiteral("DVDirectory")))
        return true;
    std::optional<DVError> carried;
    const std::shared_ptr<DVItem> made = serverFolderForLocalFolder(item, folder, newName, error, &carried);
    if (carried)
        *error = carried;
    return made && !*error;
}
