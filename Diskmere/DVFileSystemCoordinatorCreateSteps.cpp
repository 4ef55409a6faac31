// The four steps that make an item once its place and name allowed it: a server folder (made on the
// server first), a new server file (recorded locally; its first close uploads it), and local folders and
// files (never sent).
#include "Diskmere/DVFileSystemCoordinator.h"

#include "cache/DVBackupManager.h"
#include "cache/DVFileHandle.h"
#include "platform/Log.h"
#include "session/DVNetworking.h"
#include "session/ErrorMessage.h"
#include "session/RealNameAuthentication.h"
#include "store/DVItemManager.h"
#include "store/DVSyncItemParser.h"
#include "store/PathComponents.h"

#include <QFile>

#include <cerrno>

namespace {

// 1024 is bit 0x400. It lies outside the three masks of isViewOnly, so a new file is not taken for
// view-only, and it is neither 0x1 nor 0x800, the two bits that checkWriteAuth turns down.
constexpr qint64 kNewFileRights = 1024;
// Server codes after which showServerRefusal ends the coordinator once its alert is answered; with
// another code the alert is shown and the volume goes on.
const QList<qint64> kCreateEndingCodes = {401001, 401033, 401036, 404027};
const QString kCreateAction = QStringLiteral("DVCreate");

// Saves the thread's context when it has changes, then the store; the first error is kept.
std::optional<DVError> saveBoth(DVItemManager& store, const std::shared_ptr<DVManagedObjectContext>& context)
{
    // The context goes first, and when its save fails the store is not saved. A null context, or
    // one without changes, is passed over and the store is saved all the same.
    DVError failure;
    if (context && context->hasChanges() && !context->save(&failure))
        return failure;
    if (!store.saveChanges(&failure))
        return failure;
    return std::nullopt;
}

} // namespace

// The server is asked before anything is recorded, so a refusal or a broken connection leaves no
// local folder behind. The attributes are not used.
bool DVFileSystemCoordinator::createSyncDirectoryAtPath(const QString& path, const QVariantMap&,
                                                        std::optional<DVError>* error)
{
    const QString parentPath = PathComponents::stringByDeletingLastPathComponent(path);
    const QString name = PathComponents::lastPathComponent(path);
    DVNetworking& networking = DVNetworking::sharedNetworking();
    // refuseCreate shows the alert and fills in the error for the volume itself, so the early
    // returns here add nothing to it.
    if (!networking.reachability()) {
        refuseCreate(path, true, ErrorMessage::errorForNetDown(), error);
        return false;
    }
    // The context and the parent are settled before the request; found missing only afterwards,
    // they would leave a folder on the server with no record on this machine.
    const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext();
    const std::shared_ptr<DVItem> parent = itemAtPathInThisContext(parentPath);
    if (!context || !parent) {
        refuseCreate(path, true, ErrorMessage::errorForInvalidPath(), error);
        return false;
    }
    std::optional<DVError> refused;
    const std::optional<QByteArray> reply = networking.requestCreateDirWithParentDocID(parent->identifier(), name, &refused);
    // An answer without data counts as a failure even when no error came with it; it then takes
    // the code of a broken connection, so the choice below has a code to work with.
    if (refused || !reply) {
        const DVError serverError = refused.value_or(ErrorMessage::errorForNetBreak());
        const qint64 code = serverError.code();
        DVError shown;
        if (code == 403002)
            shown = ErrorMessage::errorForBadPermissionsName(PathComponents::lastPathComponent(parentPath));
        else if (code == 403171)
            shown = ErrorMessage::errorForCreateUserFrozen();
        else if (code == 403172)
            shown = ErrorMessage::errorForCreateDocFrozen();
        else if (code == 403179)
            shown = ErrorMessage::errorForUserNotAuthenticateCreate();
        else if (code == 403180)
            shown = ErrorMessage::errorForCreateDocNotAuthenticateCreate();
        else
            shown = ErrorMessage::errorForErrorList(serverError);
        // This code gets the alert that carries the authentication address. It is not among the
        // ending codes, so bypassing showServerRefusal skips no shutdown.
        if (code == 403179)
            showAuthenticateAlertWithShowsSuppressionButton(false, kCreateAction, RealNameAuthentication::authenticationURL(), shown);
        else
            showServerRefusal(kCreateAction, shown, code, kCreateEndingCodes);
        // The failure row is written at once, while refuseCreate writes its row after the user's
        // answer. The row keeps the specific reason; the volume gets the general refusal.
        itemManager_->createFailedDVLog(parentPath, 0, name, true, shown);
        if (error)
            *error = ErrorMessage::errorForForbiden();
        return false;
    }
    const std::shared_ptr<DVItem> made =
        itemManager_->newSyncItemWithDescriptor1(DVSyncItemParser::parserDirectoryWithData(*reply), context);
    if (!made) {
        Log::write(QStringLiteral("ERROR: the server's answer for the new folder %1 could not be read").arg(path));
        return false;
    }
    // The name asked for is set over whatever the parsed answer held, so the item is found again
    // under the path that was created.
    made->setName(name);
    made->setIsDir(true);
    made->setTemp(false);
    made->setSyncState(3);
    parent->addChildObject(made);
    const std::optional<DVError> saveError = saveBoth(*itemManager_, context);
    if (saveError) {
        if (error)
            *error = saveError;
        return false;
    }
    made->setBackupPath(backupManager_->renderDirectoryWithKey(path, backupManager_->persistentFolder()));
    itemManager_->createDVLogBy(made, 0, path, true);
    if (error)
        error->reset();
    return true;
}

bool DVFileSystemCoordinator::createNoSyncDirectoryAtPath(const QString& path, const QVariantMap&,
                                                          std::optional<DVError>* error)
{
    const std::shared_ptr<DVDirectory> directory = itemManager_->createDirectoryWithDisplayPath(path);
    if (!directory)
        return false;
    // The record is saved before the folder in the temporary area is made, so a failed save makes
    // none. The backup path is known only after that, hence the second save below.
    const std::optional<DVError> saveError = saveBoth(*itemManager_, directory->managedObjectContext());
    if (error)
        *error = saveError;
    if (saveError)
        return false;
    directory->setBackupPath(backupManager_->renderDirectoryWithKey(path, backupManager_->temporaryFolder()));
    saveContext(directory->managedObjectContext());
    return true;
}

// Ends in one of three ways: a file still recorded is started afresh, one with unsent content is
// refused, or a new item is recorded. A returned handle has behavior 3, which makes
// closeFileAtPath hand the file to the upload path even when nothing was written.
std::shared_ptr<DVFileHandle> DVFileSystemCoordinator::createSyncFileAtPath(const QString& path, const QVariantMap&,
                                                                            std::optional<DVError>* error)
{
    const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext();
    if (!context)
        return nullptr;
    std::shared_ptr<DVItem> recorded = itemAtPathInThisContext(path);
    // The answer is kept because the item is read again below. It is true only for a server file
    // whose waiting removal was called off, and such a file skips the check for unsent content.
    const bool removalWasWaiting = recorded && recorded->flag() == DVItemFlagSyncFile && cancelDelayedRemovalOf(recorded);
    // Read again either way: the call-off waits for a removal already running, which has then taken the
    // item out of the store; the item read before it is no longer there to be reused or refused.
    if (recorded && recorded->flag() == DVItemFlagSyncFile)
        recorded = itemAtPathInThisContext(path);
    if (recorded && recorded->flag() == DVItemFlagSyncFile && !removalWasWaiting && recorded->holdsUnsentContent()) {
        // The kernel took the file for missing, but it holds edits not yet on the server: starting it
        // afresh would drop them.
        if (error)
            *error = DVError(NSPOSIXErrorDomain, EEXIST);
        return nullptr;
    }
    if (recorded && recorded->flag() == DVItemFlagSyncFile) {
        // A server file still recorded here (its removal was waiting): it starts afresh under its
        // identity, and its close sends the new content as a new revision.
        QFile::remove(recorded->backupPath());
        // The old cache file is removed before this one is rendered; in the reverse order, a new
        // file given the same path would be deleted.
        recorded->setBackupPath(backupManager_->renderFileWithKey(path, backupManager_->persistentFolder()));
        saveContext(context);
        return DVFileHandle::fileHandleWithPath(recorded->backupPath(), 3);
    }
    std::shared_ptr<DVItem> file;
    std::optional<DVError> saveError;
    // The block fills file and saveError by reference, which works because the call returns only
    // after the block has ended.
    context->performBlockAndWait([&] {
        const std::shared_ptr<DVItem> parent = itemAtPathInThisContext(PathComponents::stringByDeletingLastPathComponent(path));
        if (!parent)
            return;
        // The cache file first: a create refused for want of room leaves no item behind.
        const QString cacheFile = backupManager_->renderFileWithKey(path, backupManager_->persistentFolder());
        if (cacheFile.isNull()) {
            // volumeError passes on the code of an error in this domain, so the volume can report
            // a full disk; errors of other domains become EIO.
            saveError = DVError(NSPOSIXErrorDomain, ENOSPC);
            return;
        }
        file = std::dynamic_pointer_cast<DVItem>(itemManager_->insertNewItemWithDisplayName1(
            PathComponents::lastPathComponent(path), QStringLiteral("DVItem"), DVItemFlagSyncFile, context));
        if (!file) {
            // Without an item nothing would refer to this cache file, so it is removed.
            QFile::remove(cacheFile);
            return;
        }
        file->setIsDir(false);
        file->setTemp(false);
        file->setPath(DVItemPathLocal);
        // openFileAtPath1 does not count state 4 as held on the server, so opening the file again
        // leaves its cache as it is. With 3, a vanished cache file would be fetched from a server
        // that has no content yet.
        file->setSyncState(4);
        parent->addChildObject(file);
        file->setAttrbute(kNewFileRights);
        // Set before the save, so that the item, its parent link and its cache path are stored
        // together.
        file->setBackupPath(cacheFile);
        saveError = saveBoth(*itemManager_, context);
    });
    if (error)
        *error = saveError;
    return file ? DVFileHandle::fileHandleWithPath(file->backupPath(), 3) : nullptr;
}

std::shared_ptr<DVFileHandle> DVFileSystemCoordinator::createNoSyncFileAtPath(const QString& path, const QVariantMap&,
                                                                              std::optional<DVError>* error)
{
    const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext();
    if (!context)
        return nullptr;
    std::shared_ptr<DVFile> file;
    std::optional<DVError> saveError;
    context->performBlockAndWait([&] {
        // Local files live in the temporary folder, the same one openFileAtPath1 uses when it
        // remakes the cache file of an item that is not a server item.
        const QString cacheFile = backupManager_->renderFileWithKey(path, backupManager_->temporaryFolder());
        if (cacheFile.isNull()) {
            saveError = DVError(NSPOSIXErrorDomain, ENOSPC);
            return;
        }
        // The whole path is handed over, so no parent is looked up here as it is for a server
        // file.
        file = itemManager_->createFileWithDisplayPath(path);
        if (!file) {
            QFile::remove(cacheFile);
            return;
        }
        file->setBackupPath(cacheFile);
        saveError = saveBoth(*itemManager_, context);
    });
    if (error)
        *error = saveError;
    return file ? DVFileHandle::fileHandleWithPath(file->backupPath(), 3) : nullptr;
}
