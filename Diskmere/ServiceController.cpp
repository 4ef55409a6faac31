/*
 * Mounts and detaches the volume, works out a file-manager badge from an item's saved state and
 * pushes it out. defaultController() builds the one instance, which connects the file system's
 * signals and opens the extension socket before the store's badge pushes are routed to it.
 * startService() only requests a mount; the outcome arrives through didMount() or mountFailed(),
 * and the end of a volume through didUnmount(). The last two clear the mounted flag, and all three
 * inform the delegate when one is set.
 */
#include "Diskmere/ServiceController.h"

#include "Diskmere/FileSystemClient.h"
#include "platform/FileSystemError.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/UserFileSystem.h"
#include "store/DVBadgeSink.h"
#include "store/DVItemManager.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <atomic>

namespace {

// Filled only after the constructor has returned, so existingController() never hands out a
// half-built controller. It is atomic because that reader may be on another thread.
std::atomic<ServiceController*> madeController{nullptr};
constexpr int kExtensionSocketBacklog = 5;

// Hands the store's badge pushes to the controller.
class ControllerBadgeSink : public DVBadgeSink {
public:
    explicit ControllerBadgeSink(ServiceController* controller) : controller_(controller) {}
    void tellFinderSyncTheFileBadge(const QString& displayPath) override
    {
        controller_->tellFinderSyncTheFileBadge(displayPath);
    }
    void tellFinderSyncTheFileBadgeWithBadge(const QString& displayPath, const QString& badge) override
    {
        controller_->tellFinderSyncTheFileBadgeWithBadge(displayPath, badge);
    }
    void removeTheLockBadge(const QString& displayPath) override { controller_->removeTheLockBadge(displayPath); }

private:
    // Not owned. The pointer stays valid because defaultController() never deletes the controller
    // it makes.
    ServiceController* controller_;
};

QString badgeOfSyncState(qint64 syncState)
{
    // A state outside 0 to 5 gives an empty string, which the callers take as "no badge" and do
    // not send.
    switch (syncState) {
    case 0:
    case 1:
        return DVBadgeCloud;
    case 2:
    case 4:
        return DVBadgeSyncing;
    case 3:
        return DVBadgeLocal;
    case 5:
        return DVBadgeFailed;
    default:
        return {};
    }
}

} // namespace

ServiceController* ServiceController::defaultController()
{
    // The static's initialiser runs once, and a null result is kept too. Nothing called from the
    // lambda may call defaultController() again, as re-entering the initialisation of a static is
    // undefined.
    static ServiceController* const shared = []() -> ServiceController* {
        if (!FileSystemClient::defaultClient())
            return nullptr;
        auto* controller = new ServiceController; // lives until the process ends
        madeController.store(controller);
        DVBadgeSink::install(std::make_shared<ControllerBadgeSink>(controller));
        return controller;
    }();
    return shared;
}

ServiceController* ServiceController::existingController()
{
    return madeController.load();
}

ServiceController::ServiceController()
    : mountPath_(Paths::mountPath())
    , userFileSystem_(std::make_unique<UserFileSystem>(FileSystemClient::defaultClient()))
{
    // The signals are connected before any mount can be requested, so no outcome is missed. A
    // socket that fails to open afterwards leaves the controller usable for mounting.
    connect(userFileSystem_.get(), &UserFileSystem::didMount, this, &ServiceController::didMount);
    connect(userFileSystem_.get(), &UserFileSystem::didUnmount, this, &ServiceController::didUnmount);
    connect(userFileSystem_.get(), &UserFileSystem::mountFailed, this, &ServiceController::mountFailed);
    launchServer();
}

ServiceController::~ServiceController()
{
    if (server_)
        server_->stop();
}

void ServiceController::launchServer()
{
    QString error;
    if (!Paths::ensureRuntimeDirectory()) {
        Log::write(QStringLiteral("Couldn't start server%1").arg(QStringLiteral("the runtime folder cannot be made")));
        return;
    }
    auto server = std::make_unique<UnixSocketServer>(QDir(Paths::runtimeDirectory()).filePath(DVExtensionSocketName), this);
    if (!server->listen(kExtensionSocketBacklog, &error)) {
        Log::write(QStringLiteral("Couldn't start server%1").arg(error));
        return;
    }
    // The member is set only once listening has succeeded; until then it stays null, and
    // sendToClient() drops messages on that account.
    server_ = std::move(server);
}

bool ServiceController::startService()
{
    if (mounted_)
        return true;
    // The flag means "requested", not "mounted". It is set before the call so that a failure
    // signalled during mountAtPath() can clear it without being overwritten afterwards.
    mounted_ = true;
    FileSystemError error;
    // An empty mount path ends the test before mountAtPath() is called, so the log then shows the
    // description of an untouched error.
    if (mountPath_.isEmpty() || !userFileSystem_->mountAtPath(mountPath_, UserFileSystem::defaultMountOptions(), &error)) {
        Log::write(QStringLiteral("ERROR: the volume cannot be mounted at %1: %2").arg(mountPath_, error.debugDescription()));
        mounted_ = false;
        return false;
    }
    return true;
}

void ServiceController::stopService()
{
    // The volume releases every file still open before it ends, as a last close would (the hand-off of an
    // edited file included); only then is it detached.
    if (!userFileSystem_->forceUnmount())
        Log::write(QStringLiteral("ERROR: the volume at %1 did not end in time").arg(mountPath_));
    mounted_ = false;
}

void ServiceController::sideBarUtility(const QStringList& arguments)
{
    const QString tool = Paths::resourcePath(QStringLiteral("sideBar"));
    if (tool.isEmpty() || !QFileInfo(tool).isExecutable())
        return;
    // The tool runs detached: nothing here waits for it or learns its result, so a slow tool does
    // not hold up the service.
    QProcess::startDetached(tool, arguments);
}

void ServiceController::didMount(const QString& path)
{
    // Cleaning makes "/mnt/disk/" and "/mnt/disk" equal. A path that matches neither the
    // configured one nor the one the file system reports is not this volume, and the delegate is
    // not told.
    if (QDir::cleanPath(path) != QDir::cleanPath(mountPath_) && path != userFileSystem_->mountPath())
        return;
    Log::write(QStringLiteral("NOTE: the volume is mounted at %1").arg(path));
    if (delegate_)
        delegate_->serviceDidStart();
    sideBarUtility({QStringLiteral("check"), QStringLiteral("Dorvane")});
    sideBarUtility({QStringLiteral("add"), QStringLiteral("Dorvane"), path});
}

void ServiceController::didUnmount(const QString& path)
{
    Log::write(QStringLiteral("NOTE: the volume at %1 has gone").arg(path));
    mounted_ = false;
    sideBarUtility({QStringLiteral("check"), QStringLiteral("Dorvane")});
    if (delegate_)
        delegate_->serviceDidStop();
}

void ServiceController::mountFailed(const QString& path, const FileSystemError& error)
{
    // A volume that never came is no reason to keep running: the service ends like after an unmount.
    Log::write(QStringLiteral("ERROR: mount at %1 failed: %2").arg(path, error.debugDescription()));
    mounted_ = false;
    if (delegate_)
        delegate_->serviceDidStop();
}

QString ServiceController::badgeForItemAtPath(const QString& displayPath, bool stateOnly)
{
    // This only looks for a store that exists already; without one, or without an item at the
    // path, the result is empty.
    DVItemManager* store = DVItemManager::existingManager();
    const std::shared_ptr<DVItem> item = store ? store->itemWithDisplayPath(displayPath) : nullptr;
    if (!item)
        return {};
    // The latest saved state counts, also one another thread saved since this context read the item.
    if (const auto context = store->submanagedObjectContext())
        context->refreshObject(item, true);
    // This return must stay ahead of the type and lock tests, since ignoring them is what
    // stateOnly asks for.
    if (stateOnly)
        return badgeOfSyncState(item->syncState());
    if (item->itemType() == 4)
        return {};
    // The bit outranks every state but 2: with it set, state 3 gives the locked badge instead of
    // the local one, and state 4 gives locked as well, though badgeOfSyncState(4) alone would say
    // syncing.
    if (item->attrbute() & 0x2)
        return item->syncState() == 2 ? DVBadgeSyncing : DVBadgeLocked;
    return badgeOfSyncState(item->syncState());
}

QString ServiceController::whichBadgeToShow(const QString& displayPath)
{
    return badgeForItemAtPath(displayPath, false);
}

QString ServiceController::ignoreTheLockBagde(const QString& displayPath)
{
    return badgeForItemAtPath(displayPath, true);
}

bool ServiceController::whetherLocalCanBeSet(const QString& displayPath)
{
    DVItemManager* store = DVItemManager::existingManager();
    const std::shared_ptr<DVItem> item = store ? store->itemWithDisplayPath(displayPath) : nullptr;
    if (!item)
        return false;
    if (const auto context = store->submanagedObjectContext())
        context->refreshObject(item, true);
    // States 2 and 4 are the two that badgeOfSyncState() shows as syncing, so a transfer under way
    // is not covered by a "local" badge. States 0, 1, 3 and 5 pass.
    return item->itemType() != 4 && item->syncState() != 2 && item->syncState() != 4;
}

void ServiceController::tellFinderSyncTheFileBadge(const QString& displayPath)
{
    const QString badge = whichBadgeToShow(displayPath);
    if (!badge.isEmpty())
        tellFinderSyncTheFileBadgeWithBadge(displayPath, badge);
}

void ServiceController::tellFinderSyncTheFileBadgeWithBadge(const QString& displayPath, const QString& badge)
{
    sendMessage(badge, displayPath);
}

void ServiceController::removeTheLockBadge(const QString& displayPath)
{
    // The lock badge is removed by replacing it: a locked item in state 3 is sent the local badge.
    // With a state that has no badge, nothing is sent.
    const QString badge = ignoreTheLockBagde(displayPath);
    if (!badge.isEmpty())
        tellFinderSyncTheFileBadgeWithBadge(displayPath, badge);
}

void ServiceController::tellFinderSyncTheFloderOpened(const QString& displayPath)
{
    // The badge sent is a fixed one, whatever the saved state: an item in state 0 is shown as
    // local here although its own badge would be the cloud.
    if (whetherLocalCanBeSet(displayPath))
        tellFinderSyncTheFileBadgeWithBadge(displayPath, DVBadgeLocal);
}
