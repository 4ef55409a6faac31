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
// Server codes from here on are faults of the server, not answers.
constexpr qint64 kServerFaultCodes = 500000;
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
    const bool created = kind == kVolumeEventCreated;
    const QString document = created ? documentOpenedBesideOwnerFile(ownerPath) : getRealPath(ownerPath, kind);
    if (document.isEmpty())
        return;
    if (created)
        lockFile(document);
    else
        unlockFile(document, ownerPath);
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
    if (!OwnerFileNames::isOwnerFileName(PathComponents::lastPathComponent(ownerPath)) || !isFileEvent(kind))
        return {};
    return documentOfOwnerFile(candidateDocumentsOf(ownerPath), kind);
}

QStringList DVFileSystemCoordinator::candidateDocumentsOf(const QString& ownerPath)
{
    const QString folder = PathComponents::stringByDeletingLastPathComponent(ownerPath);
    // The names as the volume lists them, one call at a time with the volume's own.
    std::optional<QStringList> names;
    callWithListingsFetchedOutsideSection([&] { names = listDirectoryAtPath(folder, nullptr); });
    QStringList paths;
    for (const QString& name : OwnerFileNames::candidateDocuments(PathComponents::lastPathComponent(ownerPath),
                                                                  names.value_or(QStringList())))
        paths << childPath(folder, name);
    return paths;
}

QString DVFileSystemCoordinator::documentOfOwnerFile(const QStringList& candidates, int kind)
{
    for (const QString& documentPath : candidates) {
        const std::shared_ptr<DVItem> item = itemManager_->itemWithDisplayPath(documentPath);
        if (!item)
            continue;
        const bool locked = lockListHolds(item->identifier());
        if (locked || (kind == kVolumeEventCreated && fileOpened(documentPath)))
            return documentPath;
    }
    return {};
}

QString DVFileSystemCoordinator::documentOpenedBesideOwnerFile(const QString& ownerPath)
{
    // An office program that saves safely closes its document and opens it again around the owner
    // file's return: the document is locked once it is open again, as long as the owner file stays.
    // An owner file no office program follows up (one copied with its folder) is given up after a while.
    const QStringList candidates = candidateDocumentsOf(ownerPath);
    const auto giveUpAt = std::chrono::steady_clock::now() + kOwnerFileOpenWait;
    for (;;) {
        const QString document = documentOfOwnerFile(candidates, kVolumeEventCreated);
        if (!document.isEmpty() || candidates.isEmpty() || !ownerFileExists(ownerPath)
            || std::chrono::steady_clock::now() >= giveUpAt)
            return document;
        if (!lockWork_->pause(kLockWaitPause))
            return {};
    }
}

bool DVFileSystemCoordinator::ownerFileExists(const QString& ownerPath) const
{
    return itemManager_->itemWithDisplayPath(ownerPath) != nullptr;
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
    // Still held (an unlock gave way to the owner file's return, or waits to be sent again): the lock
    // stays, and is refreshed again.
    if (lockListHolds(item->identifier())) {
        std::lock_guard lock(mutex_);
        if (unlocksDue_.remove(item->identifier()))
            saveUnlocksDueLocked();
        return true;
    }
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

bool DVFileSystemCoordinator::unlockFile(const QString& displayPath, const QString& ownerPath)
{
    // The lock stays until the document's upload has ended and no office program holds it open; an
    // owner file made again meanwhile (a safe save) keeps it.
    const std::shared_ptr<DVItem> item = waitForDocument(displayPath, [this, ownerPath](const DVItem& document) {
        if (document.identifier().isEmpty() || !lockListHolds(document.identifier()))
            return LockWait::GiveUp;
        if (!ownerPath.isEmpty() && ownerFileExists(ownerPath))
            return LockWait::GiveUp;
        const bool opened = openFileOwners_.isHeldOpenBy(document.backupPath(), officeProgramNames());
        return !isUploading(document) && !opened ? LockWait::Proceed : LockWait::Wait;
    });
    if (!item)
        return false;
    return sendUnlock(item->identifier(), item->displayPath());
}

bool DVFileSystemCoordinator::sendUnlock(const QString& identifier, const QString& displayPath)
{
    std::optional<DVError> failure;
    const bool unlocked = DVNetworking::sharedNetworking().requestUnLockFileWithDocID(identifier, &failure);
    // Without the server's answer (no connection, a server fault) the unlock is sent again at each
    // refresh; an answer, even a refusal, ends the lock here.
    const bool answered = unlocked || (failure && failure->domain() == DVServerErrorDomain && failure->code() < kServerFaultCodes);
    {
        std::lock_guard lock(mutex_);
        if (answered) {
            unlocksDue_.remove(identifier);
            if (fileLockArray_)
                fileLockArray_->removeAll(identifier);
        } else {
            unlocksDue_.insert(identifier, displayPath);
        }
        saveUnlocksDueLocked();
    }
    if (answered) {
        if (ServiceController* controller = ServiceController::existingController())
            controller->removeTheLockBadge(displayPath);
    }
    if (failure)
        lockRequestFailed(answered ? QStringLiteral("unlock file %1 error:%2")
                                   : QStringLiteral("unlock file %1 error (sent again at the next refresh):%2"),
                          displayPath, *failure);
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
    QHash<QString, QString> due;
    {
        std::lock_guard lock(mutex_);
        due = unlocksDue_;
    }
    // A document closed whose unlock failed is never kept locked: its unlock goes again instead.
    for (auto unlock = due.cbegin(); unlock != due.cend(); ++unlock)
        sendUnlock(unlock.key(), unlock.value());
    QStringList locked = fileLockArray();
    {
        std::lock_guard lock(mutex_);
        locked.removeIf([this](const QString& identifier) { return unlocksDue_.contains(identifier); });
    }
    if (locked.isEmpty())
        return;
    // A refused or failed refresh changes nothing here: the locks expire on the server by themselves.
    DVNetworking::sharedNetworking().requestRefreshLockFile(locked, nullptr);
}

void DVFileSystemCoordinator::saveUnlocksDueLocked()
{
    if (pendingUnlocks_)
        pendingUnlocks_->save(unlocksDue_);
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
