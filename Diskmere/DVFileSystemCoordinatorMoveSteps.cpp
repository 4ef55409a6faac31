// The steps of a move between folders: a server item moved on the server (a folder holding files that
// others locked only after the user confirmed), a local item brought into a server folder (a file
// becomes a new server file queued for upload, a folder is made on the server with its contents), and
// a local item re-parented.
#include "Diskmere/DVFileSystemCoordinator.h"

#include "Diskmere/ServerRefusalText.h"

#include "cache/DVBackupManager.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "session/Alert.h"
#include "session/AlertPresenter.h"
#include "session/DVFileSystemGuard.h"
#include "session/DVNetworking.h"
#include "session/ErrorMessage.h"
#include "session/Localization.h"
#include "session/RealNameAuthentication.h"
#include "store/DVItemManager.h"
#include "store/PathComponents.h"

namespace {

// presentMoveFailure spells out the same action name as a literal, so a change here has to be made
// there too, or the alerts of one move would run under two names.
const QString kMoveAction = QStringLiteral("DVMove");
const QList<qint64> kMoveEndingCodes = {401001, 401033, 401036, 404027};
// Internal answers of the lock question. moveSyncItem goes on only for kFirstButton, so whatever
// else comes back counts as a cancel.
constexpr int kFirstButton = 1000;
constexpr int kSecondButton = 1001;

// The entries are matched by position, with a bare code standing among the functions, so their
// order has to follow the fields of ServerRefusalText.
const ServerRefusalText kMoveRefusals = {
    ErrorMessage::errorForMoveFileOutbox,
    ErrorMessage::errorForMoveUserFrozen,
    ErrorMessage::errorForMoveDocFrozen,
    403176,
    ErrorMessage::errorForLockMoveFile,
    ErrorMessage::errForUserNotAuthenticateMove,
    ErrorMessage::errorForCreateDocNotAuthenticateMove,
    nullptr,
};

} // namespace

// Does only the server's half of a move: true means the server moved the item or has nothing to
// move, and the item's parent in the store is left as it was. For a folder the lock question comes
// before the move request, so a cancel leaves the server unchanged.
bool DVFileSystemCoordinator::moveSyncItem(const std::shared_ptr<DVItem>& item, const std::shared_ptr<DVItem>& parent,
                                           std::optional<DVError>* error)
{
    DVNetworking& networking = DVNetworking::sharedNetworking();
    const QString parentPath = parent->displayPath();
    if (item->isDir()) {
        std::optional<DVError> failure;
        const std::optional<QVariantMap> lockInfo = networking.requestGetDirLockInfoWithDocID(item->identifier(), &failure);
        // Without an answer about locks the folder is not moved, since the user could not be
        // warned. A failure that brings no error of its own is reported as a broken connection.
        if (!lockInfo) {
            const DVError serverError = failure.value_or(ErrorMessage::errorForNetBreak());
            presentMoveFailure(parentPath, item->name(), true, ErrorMessage::errorForErrorList(serverError));
            *error = serverError;
            return false;
        }
        // An answer without this key reads as false, and the folder then moves without a question.
        if (lockInfo->value(QStringLiteral("islocked")).toBool()) {
            // A cancel is the user's own choice, so it gets neither an alert nor a failed row,
            // just the cancel error for the caller.
            if (showDirLockedMoveAlertWithItem(item) != kFirstButton) {
                *error = ErrorMessage::errorForOperationCancel();
                return false;
            }
            Log::write(QStringLiteral("开始移动文件夹下有某些文件被锁的文件夹"));
        }
    }
    // Made on the volume and never uploaded (waiting, in upload, or its first upload failed): it exists
    // here only, and its upload record follows it to the new folder.
    if (!item->isDir() && !item->path().isEmpty())
        return true;
    // DVItemFlagSyncEntry is used for both kinds, so isDir() decides there: an entry that is a
    // folder takes the folder request, any other entry falls through to the file request.
    const QString flag = item->flag();
    std::optional<DVError> refused;
    bool moved = false;
    if (flag == DVItemFlagSyncDirectory || (flag == DVItemFlagSyncEntry && item->isDir())) {
        moved = networking.requestMoveDirWithDocID(item->identifier(), parent->identifier(), &refused);
    } else if (flag == DVItemFlagSyncFile || flag == DVItemFlagSyncEntry) {
        moved = networking.requestMoveFileWithDocID(item->identifier(), parent->identifier(), &refused);
    } else {
        Log::write(QStringLiteral("ERROR: moveSyncItem is not a DVSyncItem!"));
        return false;
    }
    if (moved)
        return true;
    const DVError serverError = refused.value_or(ErrorMessage::errorForNetBreak());
    // From here two errors are in play: shown carries the text for the user and the failed row,
    // while serverError keeps the raw code that picks the kind of alert. The caller receives
    // neither, just the general forbidden error.
    const DVError shown = kMoveRefusals.shownFor(serverError, item->name());
    if (serverError.code() == 403179)
        showAuthenticateAlertWithShowsSuppressionButton(false, kMoveAction, RealNameAuthentication::authenticationURL(), shown);
    else
        showServerRefusal(kMoveAction, shown, serverError.code(), kMoveEndingCodes);
    itemManager_->createFailedDVLog(parentPath, 0, item->name(), item->isDir(), shown);
    *error = ErrorMessage::errorForForbiden();
    return false;
}

void DVFileSystemCoordinator::presentMoveFailure(const QString& parentPath, const QString& name, bool isDir,
                                                 const DVError& shown)
{
    showDVAlertWithShowsSuppressionButton(false, QStringLiteral("DVMove"), shown);
    itemManager_->createFailedDVLog(parentPath, 0, name, isDir, shown);
}

// Blocks the calling thread until there is an answer. The caller must not hold confirmationMutex_,
// which is taken here and again in the alert's callback.
int DVFileSystemCoordinator::showDirLockedMoveAlertWithItem(const std::shared_ptr<DVItem>& folder)
{
    Alert alert;
    // The order of the buttons carries meaning: the one added first is the consent that
    // isFirstButton() reports, so swapping these two lines would turn a cancel into a move.
    alert.addButtonWithTitle(Localization::text(LocalizationDefaultTable, QStringLiteral("确定")));
    alert.addButtonWithTitle(Localization::text(LocalizationDefaultTable, QStringLiteral("取消")));
    alert.setMessageText(Localization::text(LocalizationDefaultTable, QStringLiteral("提示")));
    alert.setInformativeText(Localization::text(
        LocalizationDefaultTable,
        QStringLiteral("您确定要移动文件夹 “<%@>” 吗？该文件夹下的某些子文件已被锁定，这些文件无法被移动，所在路径将保留。"),
        {folder->name()}));
    alert.setAlertStyle(Alert::Style::Warning);
    // The main thread runs the alert in place and never reaches the wait below, so
    // answerConfirmationsForQuit has no effect on this path.
    if (Dispatch::isMainThread())
        return AlertPresenter::runModal(alert).isFirstButton() ? kFirstButton : kSecondButton;
    // The volume's thread waits here, holding no lock of the coordinator; a quit meanwhile answers for
    // the user, so the volume can end.
    auto answer = std::make_shared<std::optional<int>>();
    {
        // The lock ends with this block, before the alert begins, because the callback needs the
        // same mutex. A quit that falls between the two is not lost: the flag stays set and the
        // wait below sees it at once.
        std::lock_guard lock(confirmationMutex_);
        if (confirmationsCancelled_)
            return kSecondButton;
    }
    // The answer is shared, not a local captured by reference, because a quit can end the wait
    // while the alert is still open, and a late click must still find valid memory to write to.
    AlertPresenter::beginModal(alert, [this, answer](const AlertResponse& response) {
        std::lock_guard lock(confirmationMutex_);
        if (!*answer)
            *answer = response.isFirstButton() ? kFirstButton : kSecondButton;
        // Several threads may wait here, each for its own answer, so all are woken and each checks
        // its own condition.
        confirmationAnswered_.notify_all();
    });
    std::unique_lock lock(confirmationMutex_);
    confirmationAnswered_.wait(lock, [&] { return answer->has_value() || confirmationsCancelled_; });
    // An answer already given wins over a quit; with none, the quit counts as the second button
    // and the folder stays.
    return answer->value_or(kSecondButton);
}

void DVFileSystemCoordinator::answerConfirmationsForQuit()
{
    std::lock_guard lock(confirmationMutex_);
    confirmationsCancelled_ = true;
    confirmationAnswered_.notify_all();
}

// Judges the name before anything is created, so a forbidden name changes nothing. A name that is
// not synced keeps the item local even though the new parent is a server folder.
bool DVFileSystemCoordinator::moveNoSyncItemToParentSyncItem(const std::shared_ptr<DVItem>& item,
                                                             const std::shared_ptr<DVItem>& parent,
                                                             const std::shared_ptr<DVItem>& destination,
                                                             std::optional<DVError>* error)
{
    const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext();
    if (destination) {
        if (destination->flag() != DVItemFlagSyncDirectory)
            return true; // nothing is put over another item
        std::optional<DVError> carried;
        // An existing server folder takes in the contents of the moved one. The source is detached
        // only after all went over without an error; a failure is told through error alone, as the
        // result stays true.
        updateContentsOfDirectory(item, destination, &carried);
        if (!carried) {
            if (const std::shared_ptr<DVItem> old = item->parent())
                old->removeChildObject(item);
            carried = saveMoveChanges(context);
        }
        *error = carried;
        return true;
    }
    const QString name = item->name();
    const quint64 nameType = DVFileSystemGuard::defaultGuard().analyseNameType(name);
    if (nameType == DVFileNameTypeForbidden)
        return false;
    if (nameType == DVFileNameTypeNoSync)
        return moveNoSyncItemToParentNoSyncItem(item, parent, error); // stays a local item, in its new folder
    if (item->isKindOfEntity(QStringLiteral("DVFile"))) {
        const std::shared_ptr<DVItem> file = serverFileForLocalFile(item, parent, name);
        if (!file)
            return false;
        // Saved before the upload starts, so no upload runs for a file the store failed to keep.
        if (const std::optional<DVError> saveError = saveMoveChanges(context)) {
            *error = saveError;
            return false;
        }
        // Moved either way; an empty file waits for content, as a created one does at its close.
        uploadFile1(file);
        return true;
    }
    if (!item->isKindOfEntity(QStringLiteral("DVDirectory")))
        return false;
    // Failures come back by two ways: a server refusal in refused, which is shown and recorded
    // below, and others directly in error, which are passed on without an alert.
    std::optional<DVError> refused;
    if (!serverFolderForLocalFolder(item, parent, name, &refused, error)) {
        if (refused) {
            presentMoveFailure(parent->displayPath(), name, true, ErrorMessage::errorForErrorList(*refused));
            *error = refused;
        }
        return false;
    }
    return true;
}

bool DVFileSystemCoordinator::moveNoSyncItemToParentNoSyncItem(const std::shared_ptr<DVItem>& item,
                                                               const std::shared_ptr<DVItem>& parent,
                                                               std::optional<DVError>* error)
{
    *error = reparent(item, parent);
    return !*error;
}

// Replaces the server item by a new local one and detaches the old one from its folder. The file
// branch sends no request to the server.
bool DVFileSystemCoordinator::moveSyncItemToParentNoSyncItem(const std::shared_ptr<DVItem>& item,
                                                             const std::shared_ptr<DVItem>& parent,
                                                             std::optional<DVError>* error)
{
    const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext();
    if (item->flag() == DVItemFlagSyncFile) {
        const std::shared_ptr<DVItem> file = std::dynamic_pointer_cast<DVItem>(itemManager_->insertNewItemWithDisplayName(
            PathComponents::lastPathComponent(item->displayPath()), QStringLiteral("DVFile"), context));
        if (!file)
            return false;
        parent->addChildObject(file);
        // The new file takes over the same cache entry; nothing is copied. The old item is
        // therefore just detached below: removeItemLocally would delete the entry both point to.
        file->setBackupPath(item->backupPath());
        if (const std::shared_ptr<DVItem> old = item->parent())
            old->removeChildObject(item);
        *error = saveMoveChanges(context);
        return !*error;
    }
    if (item->flag() != DVItemFlagSyncDirectory)
        return false;
    const std::shared_ptr<DVItem> folder = std::dynamic_pointer_cast<DVItem>(
        itemManager_->insertNewItemWithDisplayName(item->name(), QStringLiteral("DVDirectory"), context));
    if (!folder)
        return false;
    // Attached first, since the next line reads the folder's displayPath() as the key for its
    // cache directory.
    parent->addChildObject(folder);
    folder->setBackupPath(backupManager_->renderDirectoryWithKey(folder->displayPath(), backupManager_->temporaryFolder()));
    std::optional<DVError> carried;
    // The contents go over before the old folder is detached, so after a failure the old folder is
    // still in its place.
    updateContentsOfDirectory(item, folder, &carried);
    if (carried) {
        const qint64 code = carried->code();
        // Just 403155 gets a text of its own here; kMoveRefusals is not consulted. The raw code
        // still goes along, to be compared with the ending codes.
        const DVError shown = code == 403155 ? ErrorMessage::errorForMoveFileOutbox() : ErrorMessage::errorForErrorList(*carried);
        showServerRefusal(kMoveAction, shown, code, kMoveEndingCodes);
        itemManager_->createFailedDVLog(PathComponents::stringByDeletingLastPathComponent(parent->displayPath()), 0,
                                        item->name(), true, shown);
        *error = ErrorMessage::errorForForbiden();
        return false;
    }
    if (const std::shared_ptr<DVItem> old = item->parent())
        old->removeChildObject(item);
    *error = saveMoveChanges(context);
    return !*error;
}
