// The server-side lock of documents that an office program holds open. The volume raises its own events
// (a file made or removed under an owner-file name); the work for each runs on the lock work's threads,
// in order for one document: find the document beside the owner file, lock it once it may be locked, and
// release the lock when the owner file has gone and the document is neither uploading nor held open. The
// lock list is kept under the coordinator's mutex and sent to the server every 120 s to keep the locks.
#include "Diskmere/DVFileSystemCoordinator.h"

#include "Diskmere/OwnerFileNames.h"
#include "Diskmere/ServiceController.h"
#include "cache/DVFileHandle.h"
#include "platform/Log.h"
#include "platform/ProcessIdentity.h"
#include "session/Alert.h"
#include "session/AlertPresenter.h"
#include "session/DVGlobeInformation.h"
#include "session/DVNetworking.h"
#include "session/Localization.h"
#include "store/DVBadgeSink.h"
#include "store/DVItemManager.h"
#include "store/PathComponents.h"

namespace {

constexpr int kLockRefreshIntervalMs = 120 * 1000;
// The right a document needs to be locked.
constexpr qint64 kChangeRight = 0x400;
// The rights bits that mark a document locked by someone else and read-only here.
constexpr qint64 kReadOnlyRight = 0x1;
constexpr qint64 kLockedRight = 0x2;
// Codes of a lock or unlock reply that mean the sign-in is no longer valid.
const QList<qint64> kLockSessionEndingCodes = {401001, 401036, 401033, 404027};

bool isFileEvent(int kind)
{
    return kind == DVFileSystemCoordinator::kVolumeEventCreated || kind == DVFileSystemCoordinator::kVolumeEventRemoved;
}

QString childPath(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// A document may be locked once the server has it: an id, a revision, and no "local" path of a new file
// waiting for its first upload.
bool isOnServer(const DVItem& item)
{
    return !item.identifier().isEmpty() && !item.rev().isEmpty() && item.path().isEmpty();
}

bool isUploading(const DVItem& item)
{
    return item.syncState() == 2 || item.syncState() == 4;
}

} // namespace

const QStringList& DVFileSystemCoordinator::officeProgramNames()
{
    // LibreOffice's program keeps the document it edits open (read-write) until it closes it.
    static const QStringList names{QStringLiteral("soffice.bin")};
    return names;
}

void DVFileSystemCoordinator::monitorFileStatus()
{
    // The volume's own create and remove raise the owner-file events (processEvent): the process never
    // watches its own mount.
}

void DVFileSystemCoordinator::processEvent(const QString& displayPath, int kind)
{
    if (!isFileEvent(kind) || !OwnerFileNames::isOwnerFileName(PathComponents::lastPathComponent(displayPath)))
        return;
    lockWork_->post(OwnerFileNames::documentKey(displayPath),
                    [this, displayPath, kind] { ownerFileChanged(displayPath, kind); });
}

void DVFileSystemCoordinator::ownerFileChanged(const QString& ownerPath, int kind)
{
    const QString document = getRealPath(ownerPath, kind);
    if (document.isEmpty())
        return;
    const bool created = kind == kVolumeEventCreated;
    if (created)
        lockFile(document);
    else
        unlockFile(document);
    // The cache clean-up at quit and the expiry spare the document while an office program has it.
    if (const std::shared_ptr<DVItem> item = itemManager_->itemWithDisplayPath(document))
        item->setBFileOpenedBySelf(created);
}

void DVFileSystemCoordinator::noteOpenedHandle(const std::shared_ptr<DVFileHandle>& handle, qint64 processID)
{
    if (!handle || processID <= 0)
        return;
    openFileOwners_.opened(handle, processID, ProcessIdentity::nameOfProcess(processID));
}

void DVFileSystemCoordinator::noteReleasedHandle(const DVFileHandle* handle)
{
    openFileOwners_.released(handle);
}

QString DVFileSystemCoordinator::getRealPath(const QString& ownerPath, int kind)
{
    const QString ownerName = PathComponents::lastPathComponent(ownerPath);
    if (!OwnerFileNames::isOwnerFileName(ownerName) || !isFileEvent(kind))
        return {};
    const QString folder = PathComponents::stringByDeletingLastPathComponent(ownerPath);
    std::optional<QStringList> names;
    {
        // The names as the volume lists them, one call at a time with the volume's own.
        const std::lock_guard inSection(operationSection_);
        names = listDirectoryAtPath(folder, nullptr);
    }
    if (!names)
        return {};
    for (const QString& name : OwnerFileNames::candidateDocuments(ownerName, *names)) {
        const QString documentPath = childPath(folder, name);
        const std::shared_ptr<DVItem> item = itemManager_->itemWithDisplayPath(documentPath);
        if (!item)
            continue;
        const bool locked = lockListHolds(item->identifier());
        if (locked || (kind == kVolumeEventCreated && fileOpened(documentPath)))
            return documentPath;
    }
    return {};
}

bool DVFileSystemCoordinator::fileOpened(const QString& displayPath)
{
    const std::shared_ptr<DVItem> item = itemManager_->itemWithDisplayPath(displayPath);
    return item && openFileOwners_.isHeldOpenBy(item->backupPath(), officeProgramNames());
}

std::shared_ptr<DVItem> DVFileSystemCoordinator::waitForDocument(const QString& displayPath,
                                                                 const std::function<LockWait(const DVItem&)>& step)
{
    const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext();
    std::shared_ptr<DVItem> item = itemManager_->itemWithDisplayPath(displayPath);
    if (!item || !context)
        return nullptr;
    const DVObjectID itemID = item->objectID();
    // What the wait looks for is saved by the upload queue from its own context: the item is read afresh
    // on every pass.
    for (;;) {
        item = context->objectWithIDAs<DVItem>(itemID);
        if (!item) {
            Log::write(QStringLiteral("NOTE: %1 has gone while its lock work waited").arg(displayPath));
            return nullptr;
        }
        switch (step(*item)) {
        case LockWait::Proceed:
            return item;
        case LockWait::GiveUp:
            return nullptr;
        case LockWait::Wait:
            break;
        }
        if (!lockWork_->pause(kLockWaitPause))
            return nullptr; // the service ends
    }
}

bool DVFileSystemCoordinator::lockFile(const QString& displayPath)
{
    // A new document is locked only once its first upload has brought it an id and a revision.
    const std::shared_ptr<DVItem> item = waitForDocument(displayPath, [this](const DVItem& document) {
        const bool opened = openFileOwners_.isHeldOpenBy(document.backupPath(), officeProgramNames());
        if (!(opened || lockListHolds(document.identifier())) || !(document.attrbute() & kChangeRight))
            return LockWait::GiveUp;
        return isOnServer(document) ? LockWait::Proceed : LockWait::Wait;
    });
    if (!item)
        return false;
    const QString path = item->displayPath();
    std::optional<DVError> failure;
    const std::optional<QVariantMap> reply =
        DVNetworking::sharedNetworking().requestLockFileWithDocID(item->identifier(), &failure);
    bool granted = false;
    if (reply) {
        if (reply->value(QStringLiteral("issucceed")).toBool()) {
            granted = true;
            // In the list before anything else can look: an unlock right after finds it.
            addToLockList(item->identifier());
            if (ServiceController* controller = ServiceController::existingController())
                controller->tellFinderSyncTheFileBadgeWithBadge(path, DVBadgeLocked);
        } else if (reply->value(QStringLiteral("lockerid")).toString()
                   == DVGlobeInformation::sharedGlobeInformation().snapshot().userID) {
            // The user's own lock from earlier: released when this client holds it.
            unlockFile(path);
        } else if (reply->contains(QStringLiteral("lockername")) && (item->attrbute() & kLockedRight)
                   && (item->attrbute() & kReadOnlyRight)) {
            Log::write(QStringLiteral("file %1 is locked by %2")
                           .arg(path, reply->value(QStringLiteral("lockername")).toString()));
        }
    }
    if (failure)
        lockRequestFailed(QStringLiteral("lock file %1 error:%2"), path, *failure);
    return granted;
}

bool DVFileSystemCoordinator::unlockFile(const QString& displayPath)
{
    // The lock stays until the document's upload has ended and no office program holds it open.
    const std::shared_ptr<DVItem> item = waitForDocument(displayPath, [this](const DVItem& document) {
        if (document.identifier().isEmpty() || !lockListHolds(document.identifier()))
            return LockWait::GiveUp;
        const bool opened = openFileOwners_.isHeldOpenBy(document.backupPath(), officeProgramNames());
        return !isUploading(document) && !opened ? LockWait::Proceed : LockWait::Wait;
    });
    if (!item)
        return false;
    const QString path = item->displayPath();
    std::optional<DVError> failure;
    const bool unlocked = DVNetworking::sharedNetworking().requestUnLockFileWithDocID(item->identifier(), &failure);
    if (unlocked) {
        removeFromLockList(item->identifier());
        if (ServiceController* controller = ServiceController::existingController())
            controller->removeTheLockBadge(path);
    }
    if (failure)
        lockRequestFailed(QStringLiteral("unlock file %1 error:%2"), path, *failure);
    return unlocked;
}

void DVFileSystemCoordinator::lockRequestFailed(const QString& format, const QString& displayPath, const DVError& error)
{
    Log::write(format.arg(displayPath, error.debugDescription()));
    if (kLockSessionEndingCodes.contains(error.code()))
        terminate();
}

void DVFileSystemCoordinator::monitorFileLock()
{
    if (fileLocktimer_)
        return;
    fileLocktimer_ = std::make_unique<Dispatch::RepeatingTimer>(kLockRefreshIntervalMs, 0, [this] { refreshLockFile(); });
    fileLocktimer_->start();
}

void DVFileSystemCoordinator::refreshLockFile()
{
    const QStringList locked = fileLockArray();
    if (locked.isEmpty())
        return;
    // A refused or failed refresh changes nothing here: the locks expire on the server by themselves.
    DVNetworking::sharedNetworking().requestRefreshLockFile(locked, nullptr);
}

QStringList DVFileSystemCoordinator::fileLockArray() const
{
    std::lock_guard lock(mutex_);
    return fileLockArray_.value_or(QStringList());
}

bool DVFileSystemCoordinator::lockListHolds(const QString& identifier) const
{
    if (identifier.isEmpty())
        return false;
    std::lock_guard lock(mutex_);
    return fileLockArray_ && fileLockArray_->contains(identifier);
}

void DVFileSystemCoordinator::addToLockList(const QString& identifier)
{
    std::lock_guard lock(mutex_);
    if (!fileLockArray_)
        fileLockArray_ = QStringList();
    if (!fileLockArray_->contains(identifier))
        fileLockArray_->append(identifier);
}

void DVFileSystemCoordinator::removeFromLockList(const QString& identifier)
{
    std::lock_guard lock(mutex_);
    if (fileLockArray_)
        fileLockArray_->removeAll(identifier);
}

int DVFileSystemCoordinator::showLockFileTip(const QString& lockerName)
{
    Alert alert;
    alert.setAlertStyle(Alert::Style::Informational);
    alert.setMessageText(Localization::text(LocalizationDefaultTable, QStringLiteral("提示")));
    alert.setInformativeText(Localization::text(LocalizationDefaultTable,
                                                QStringLiteral("当前文件已被<%@>锁定，您将以只读方式打开。"), {lockerName}));
    alert.addButtonWithTitle(Localization::text(LocalizationDefaultTable, QStringLiteral("确定")));
    return AlertPresenter::runModal(alert).buttonIndex;
}
