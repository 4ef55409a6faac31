#include "Diskmere/DVFileSystemCoordinator.h"

#include "cache/DVBackupManager.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "session/DVClearCacheInformation.h"
#include "session/DVGlobeInformation.h"
#include "session/DVPathIndicator.h"
#include "store/DVItemManager.h"

#include <QDir>

namespace {

constexpr int kCacheExpiryIntervalMs = 3600 * 1000;
constexpr double kCacheExpireSeconds = 2592000.0; // 30 days
constexpr int kAlertSweepIntervalMs = 60 * 1000;
constexpr int kLinkSearchBacklog = 10;

} // namespace

DVFileSystemCoordinator* DVFileSystemCoordinator::defaultCoordinator()
{
    static DVFileSystemCoordinator* const shared = [] {
        auto* coordinator = new DVFileSystemCoordinator;
        if (!coordinator->init()) {
            delete coordinator;
            return static_cast<DVFileSystemCoordinator*>(nullptr);
        }
        return coordinator; // lives until the process ends
    }();
    return shared;
}

DVFileSystemCoordinator::~DVFileSystemCoordinator() = default;

bool DVFileSystemCoordinator::init()
{
    // The record is read once: a later sign-in restarts the service.
    const DVGlobeInformation::Snapshot record = DVGlobeInformation::sharedGlobeInformation().snapshot();
    const QString identifier = record.identifier();
    // A record without the whole sign-in (no token, no server) would only lead to refused requests.
    if (identifier.isNull() || !record.isLogin()) {
        Log::write(QStringLiteral("ERROR: DVGlobeInformation is invalid! func: %1").arg(QString::fromLatin1(Q_FUNC_INFO)));
        return false;
    }
    const QString accountFolder = DVBackupManager::pathForAccount(identifier);
    if (accountFolder.isEmpty()) {
        Log::write(QStringLiteral("ERROR: DVGlobeInformation is invalid! func: %1").arg(QString::fromLatin1(Q_FUNC_INFO)));
        return false;
    }
    // The cache folders come first: the store gives the items it makes their cache paths from them.
    backupManager_ = DVBackupManager::managerWithPath(accountFolder);
    itemManager_ = DVItemManager::managerWithName(identifier);
    if (!itemManager_ || !itemManager_->isReady()) {
        Log::write(QStringLiteral("ERROR: the item store of the account could not be opened"));
        return false;
    }
    DVClearCacheInformation::defaultClearCacheInformation().initialClearCacheSettingWindowFlagAndClearCacheShowAlertFlag(
        false, record.userID);
    addObservers();
    registerServer();
    // The block download's alerts and its terminate request come here from now on. The coordinator lives
    // until the process ends, so the sink does not own it.
    DVAlertSink::install(std::shared_ptr<DVAlertSink>(this, [](DVAlertSink*) {}));
    std::lock_guard lock(mutex_);
    // Unlocks an earlier run could not send are still this client's locks: sent again at the refresh,
    // and released as any other when their documents close.
    pendingUnlocks_.emplace(identifier);
    unlocksDue_ = pendingUnlocks_->load();
    fileLockArray_ = QStringList(unlocksDue_.keyBegin(), unlocksDue_.keyEnd());
    return true;
}

std::shared_ptr<DVManagedObjectContext> DVFileSystemCoordinator::managedObjectContext() const
{
    return itemManager_ ? itemManager_->submanagedObjectContext() : nullptr;
}

void DVFileSystemCoordinator::stopServices()
{
    for (const auto* timer : {&timer_, &fileLocktimer_, &alertTimer_, &refreshTimer_}) {
        if (*timer)
            (*timer)->cancel();
    }
    if (server_)
        server_->stop();
    // Lock work still waiting gives up; the locks it holds are left to expire on the server.
    lockWork_->stop();
}

void DVFileSystemCoordinator::addObservers()
{
    monitorCache();
    monitorFileLock();
    monitorFileStatus();
    monitorAlertErrCodeFlag();
}

void DVFileSystemCoordinator::monitorCache()
{
    if (timer_)
        return;
    const std::shared_ptr<DVBackupManager> backup = backupManager_;
    timer_ = std::make_unique<Dispatch::RepeatingTimer>(kCacheExpiryIntervalMs, 0, [backup] {
        if (DVBackupFolder* folder = backup->persistentFolder())
            folder->setCacheExpireDuration(kCacheExpireSeconds);
        if (DVBackupFolder* folder = backup->temporaryFolder())
            folder->setCacheExpireDuration(kCacheExpireSeconds);
    });
    timer_->start();
}

void DVFileSystemCoordinator::monitorAlertErrCodeFlag()
{
    if (alertTimer_)
        return;
    alertTimer_ = std::make_unique<Dispatch::RepeatingTimer>(kAlertSweepIntervalMs, kAlertSweepIntervalMs,
                                                             [this] { resetAlertErrCodeFlag(); });
    alertTimer_->start();
}

void DVFileSystemCoordinator::registerServer()
{
    QString error;
    if (!Paths::ensureRuntimeDirectory()) {
        Log::write(QStringLiteral("Dorvane[Fuse] Could not start server error:%1")
                       .arg(QStringLiteral("the runtime folder cannot be made")));
        return;
    }
    auto server = std::make_unique<UnixSocketServer>(
        QDir(Paths::runtimeDirectory()).filePath(DVLinkSearchSocketName), this);
    if (!server->listen(kLinkSearchBacklog, &error)) {
        Log::write(QStringLiteral("Dorvane[Fuse] Could not start server error:%1").arg(error));
        return;
    }
    server_ = std::move(server);
    DistributedNotificationCenter::defaultCenter().post(NotificationRegisterServerSucess);
}
