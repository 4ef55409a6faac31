#include "Diskmere/AppDelegate.h"

#include "Diskmere/ClearCacheNotice.h"
#include "Diskmere/DVFileSystemCoordinator.h"
#include "Diskmere/FileSystemClient.h"
#include "cache/DVBackupManager.h"
#include "cache/DVFileCacheManager.h"
#include "cache/DVServiceWindows.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Log.h"
#include "platform/PrivateFiles.h"
#include "platform/RunningApplication.h"
#include "session/Alert.h"
#include "session/DVClearCacheInformation.h"
#include "session/DVGlobeInformation.h"
#include "session/Localization.h"
#include "store/DVItemManager.h"
#include "store/FileSystem/DVItem.h"
#include "upload/DVDirectUploader.h"
#include "upload/DVDirectUploaderManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QNetworkInformation>
#include <QSettings>
#include <QUrl>

namespace {

constexpr int kParentWatchIntervalMs = 2000;
// A read-ahead is one ranged request; the quit waits this long for the last ones.
constexpr int kReadAheadQuitWaitMs = 30000;
// An upload step is one call; a cancelled one returns at once, the quit waits this long at most.
constexpr int kUploadQuitWaitMs = 30000;
constexpr int kClearCacheNoticeMs = 3000;
const QString kClearCacheTable = QStringLiteral("DVAlertClearCacheRemind");

// Asks the bus for the unique name behind a well-known one, such as ":1.42". An empty result
// covers a missing bus, a name nobody owns and a failed call alike.
QString ownerOf(const QString& busName)
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return {};
    const QDBusReply<QString> owner = bus->serviceOwner(busName);
    return owner.isValid() ? owner.value() : QString();
}

} // namespace

AppDelegate::AppDelegate() = default;

// The slot is emptied only while it points here, so a delegate registered later keeps its window
// requests. The timer's callback captures this, hence the cancel.
AppDelegate::~AppDelegate()
{
    if (runningDelegate() == this)
        runningDelegate() = nullptr;
    if (timer_)
        timer_->cancel();
}

void AppDelegate::applicationDidFinishLaunching()
{
    addObservers();
    if (terminating_)
        return;
    showDorvaneVolume();
    // A failed mount has already run the quit steps by now. Going on would set PinmarkEnabled to
    // true again after ignoreFinderSync() had cleared it, and would start the upload timers in a
    // process that is ending.
    if (terminating_)
        return;
    useFinderSync();
    DVFileCacheManager::sharedInstance().startTimerUploadFile();
    DVDirectUploaderManager::sharedInstance().startTimerDirectUploadFile();
}

void AppDelegate::addObservers()
{
    // False means that terminate() has already run, so nothing is left to observe.
    if (!monitorParentApp())
        return;
    DistributedNotificationCenter& center = DistributedNotificationCenter::defaultCenter();
    center.observe(NotificationStopDorvaneDiskmere, this, [this] { terminate(); });
    // The network monitor lives as long as the process; without a backend the network counts as reachable.
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        // Passing this as the context object lets Qt drop the connection when the delegate is
        // destroyed before the monitor.
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability) { reachabilityChanged(); });
    }
    addFinderSyncObservers();
}

bool AppDelegate::monitorParentApp()
{
    // Must be stored before the watch starts, because each tick compares the current owner with
    // it.
    parentApp_ = ownerOf(DorvaneBundleIdentifier);
    if (parentApp_.isEmpty()) {
        Log::write(QStringLiteral("Parent app is quite"));
        terminate();
        return false;
    }
    checkParentRunning();
    return true;
}

// The bus is asked on a queue of its own, so a slow answer does not hold up the main thread; only
// the quit is sent there. If the parent was ":1.42" and the name now belongs to ":1.57", the
// comparison fails and the service ends. An empty answer differs too, so a lost bus counts as a
// lost parent.
void AppDelegate::checkParentRunning()
{
    if (timer_)
        return;
    // The timer gets a bare pointer to this queue. The header declares the queue before the timer,
    // so on destruction the timer goes first; keep that order.
    parentWatchQueue_ = std::make_unique<Dispatch::SerialQueue>(QStringLiteral("parent.watch"));
    timer_ = std::make_unique<Dispatch::RepeatingTimer>(kParentWatchIntervalMs, 0, [this] {
        // Only the process found at start counts: a Dorvane started again meanwhile is another parent.
        const bool running = ownerOf(DorvaneBundleIdentifier) == parentApp_;
        if (running)
            return;
        // Further ticks can queue this block before the first one has run; the test of
        // terminating_ keeps the later ones from logging and quitting again.
        Dispatch::mainAsync([this] {
            if (terminating_)
                return;
            Log::write(QStringLiteral("Parent app is quite"));
            terminate();
        });
    }, parentWatchQueue_.get());
    timer_->start();
}

void AppDelegate::reachabilityChanged()
{
    Log::write(QStringLiteral("检测网络状态"));
    const QNetworkInformation* monitor = QNetworkInformation::instance();
    const bool reachable = !monitor || monitor->reachability() == QNetworkInformation::Reachability::Online
                           || monitor->reachability() == QNetworkInformation::Reachability::Unknown;
    if (reachable) {
        Log::write(QStringLiteral("检测网络有网开始检查上传"));
        DVFileCacheManager& cache = DVFileCacheManager::sharedInstance();
        cache.uploadQueue().async([&cache] { cache.getIsUploadingAndStartUpload(); });
    }
    // Offline: the running rows on screen stop showing progress, their uploaders let go, both in one block.
    if (!reachable && DVServiceWindows::current()->uploadingViewVisible()) {
        Dispatch::mainAsync([windows = DVServiceWindows::current()] {
            windows->stopUploadingCell();
            windows->stopUploadingCell1();
        });
    }
}

// The delegate is set before startService(), so that reports of the mount have a receiver. Each
// failure here records its reason in startFailure_ before it quits.
void AppDelegate::showDorvaneVolume()
{
    serviceController_ = ServiceController::defaultController();
    if (!serviceController_) {
        startFailure_ = DVGlobeInformation::sharedGlobeInformation().isLogin()
                            ? QStringLiteral("the disk service could not be set up (the log says why)")
                            : QStringLiteral("nobody is signed in (the sign-in record holds no account)");
        terminate();
        return;
    }
    serviceController_->setDelegate(this);
    handOffPendingEdits();
    // False is a failure known at once. A volume that stops later without having been mounted
    // comes through serviceDidStop(), which records the same text.
    if (!serviceController_->startService()) {
        Log::write(QStringLiteral("ERROR: startService failed!!!"));
        startFailure_ = QStringLiteral("the volume cannot be mounted at %1").arg(serviceController_->mountPath());
        terminate();
    }
}

void AppDelegate::handOffPendingEdits()
{
    // Edits recorded at their first write whose files were never closed (the service ended without its
    // quit steps): no handle survives a restart, so they are handed off now, before the volume is up.
    DVFileSystemCoordinator* coordinator = FileSystemClient::defaultClient()->fileSystemCoordinator();
    for (const std::shared_ptr<DVItem>& item : DVFileCacheManager::itemsWithPendingEdits(coordinator->itemManager())) {
        Log::write(QStringLiteral("NOTE: %1 was edited and never closed; it is handed to the upload now").arg(item->displayPath()));
        coordinator->uploadFile1(item, true);
    }
    // A run that ended anyhow may have left folders in transfer with nothing pending below them.
    if (DVItemManager* store = coordinator->itemManager())
        store->settleEveryFolderInTransfer();
}

// Writes to the same settings file from which sharedDisplayPath() reads the item's path.
// ignoreFinderSync() sets the flag back at quit.
void AppDelegate::useFinderSync()
{
    if (RunningApplication::isRunning(PinmarkBundleIdentifier))
        RunningApplication::terminate(PinmarkBundleIdentifier);
    QSettings shared(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("dorvane"), QStringLiteral("group.dorvane"));
    shared.setValue(QStringLiteral("PinmarkEnabled"), true);
    PrivateFiles::keepPrivate(shared);
}

// Runs on every quit, even when start-up never got as far as useFinderSync(), so a flag left true
// by a process that ended abruptly is reset as well.
void AppDelegate::ignoreFinderSync()
{
    QSettings shared(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("dorvane"), QStringLiteral("group.dorvane"));
    shared.setValue(QStringLiteral("PinmarkEnabled"), false);
    PrivateFiles::keepPrivate(shared);
}

void AppDelegate::serviceDidStart()
{
    volumeMounted_ = true;
    // Shows the volume in the file manager, when one answers on the bus; nobody waits for the answer.
    QDBusMessage show = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowFolders"));
    show << QStringList{QUrl::fromLocalFile(serviceController_->mountPath()).toString()} << QString();
    // Without this the bus could launch a file manager just to answer the call.
    show.setAutoStartService(false);
    QDBusConnection::sessionBus().asyncCall(show);
}

// Can be called on any thread, and also in the middle of a quit, when the detach reports the
// unmount; terminate() then returns at once.
void AppDelegate::serviceDidStop()
{
    // A reason recorded earlier is kept, and a stop after a successful mount leaves startFailure_
    // empty, so it counts as an ordinary end.
    auto stop = [this] {
        // A volume that stops before it was ever mounted is a start that failed.
        if (!volumeMounted_ && startFailure_.isEmpty() && serviceController_)
            startFailure_ = QStringLiteral("the volume cannot be mounted at %1").arg(serviceController_->mountPath());
        terminate();
    };
    if (Dispatch::isMainThread())
        stop();
    else
        Dispatch::mainAsync(stop);
}

void AppDelegate::terminate()
{
    if (terminating_)
        return; // the detach reports the unmount, which asks again
    // Set before the quit steps, since stopping the volume can lead back into terminate().
    terminating_ = true;
    applicationShouldTerminate();
    applicationWillTerminate();
    terminated_ = true;
    // This only tells the event loop to return; control comes back to the caller, which is why
    // start-up tests terminating_. If the loop is not running yet the call does nothing, and
    // hasTerminated() is what shows that the quit took place.
    QCoreApplication::exit(0);
}

void AppDelegate::applicationShouldTerminate()
{
    if (timer_)
        timer_->cancel();
    // A move confirmation still up holds the volume's thread: it is answered "取消" before the volume is
    // waited for.
    if (serviceController_)
        FileSystemClient::defaultClient()->fileSystemCoordinator()->answerConfirmationsForQuit();
    if (serviceController_ && serviceController_->mounted())
        serviceController_->stopService();
    // However the volume ended, its open files have been released by now; a read-ahead still writing
    // into a cache file must be done too before the store is saved and the cache cleared.
    if (!DVFileCacheManager::sharedInstance().waitForReadAheads(kReadAheadQuitWaitMs))
        Log::write(QStringLiteral("WARRING: read-aheads still run at quit"));
    if (serviceController_)
        FileSystemClient::defaultClient()->fileSystemCoordinator()->stopServices();
    stopUploads();
    ignoreFinderSync();
    if (const auto context = DVFileCacheManager::sharedInstance().uploadcontext(); context && context->hasChanges()) {
        DVError error;
        bool saved = false;
        context->performBlockAndWait([&] { saved = context->save(&error); });
        if (saved && DVItemManager::existingManager())
            saved = DVItemManager::existingManager()->saveChanges(&error);
        if (!saved)
            Log::write(QStringLiteral("Upload context save error:%1,When Quit").arg(error.debugDescription()));
    }
    if (DVItemManager* store = DVItemManager::existingManager())
        store->saveChanges();
}

void AppDelegate::stopUploads()
{
    // An upload step still running on "uploading.queue" once main returns meets the store and the
    // networking torn down by the process's end. The calls in flight are cancelled, the upload queue runs
    // what it holds and stops; the records wait for the next start.
    DVFileCacheManager& cache = DVFileCacheManager::sharedInstance();
    cache.stopUploadsForQuit();
    if (const std::shared_ptr<DVDirectUploader> direct = DVDirectUploaderManager::sharedInstance().currentUploader())
        direct->cancelUpload();
    if (!cache.uploadQueue().stopAndWait(kUploadQuitWaitMs))
        Log::write(QStringLiteral("WARRING: an upload step still runs at quit"));
}

// Two flags kept per user decide. The setting flag wins and clears without a question; otherwise
// the user is asked, unless the alert flag is set, in which case the cache stays.
void AppDelegate::applicationWillTerminate()
{
    const QString userID = DVGlobeInformation::sharedGlobeInformation().snapshot().userID;
    if (userID.isEmpty())
        return;
    DVClearCacheInformation& flags = DVClearCacheInformation::defaultClearCacheInformation();
    if (flags.clearCacheSettingWindowFlag(userID)) {
        clearCache();
        fadeInOutSuccessClearCacheWindow();
    } else if (!flags.clearCacheAlertFlag(userID)) {
        showAlertClearCacheRemind();
    }
}

void AppDelegate::clearCache()
{
    const QString folder = DVBackupManager::pathForAccount(DVGlobeInformation::sharedGlobeInformation().identifier());
    if (folder.isEmpty())
        return;
    // The local handle keeps the manager alive while its folder is being cleared.
    if (const auto manager = DVBackupManager::managerWithPath(folder))
        manager->persistentFolder()->clearNotSyncAndNotLockedFileCache();
    if (const auto manager = DVBackupManager::managerWithPath(folder))
        manager->temporaryFolder()->clearNotSyncAndNotLockedFileCache();
}

// The quit waits in runModal() until the user answers. The button added first is the one
// isFirstButton() reports, so the clearing button must stay first.
void AppDelegate::showAlertClearCacheRemind()
{
    Alert alert;
    alert.setAlertStyle(Alert::Style::Informational);
    alert.setMessageText(Localization::text(kClearCacheTable, QStringLiteral("如果您使用的是公共电脑，建议您清除缓存，以保证数据安全")));
    alert.addButtonWithTitle(Localization::text(kClearCacheTable, QStringLiteral("清除缓存")));
    alert.addButtonWithTitle(Localization::text(kClearCacheTable, QStringLiteral("忽略")));
    alert.setShowsSuppressionButton(true);
    alert.setSuppressionButtonTitle(Localization::text(kClearCacheTable, QStringLiteral("下次不再提示")));
    const AlertResponse response = alert.runModal();
    const QString userID = DVGlobeInformation::sharedGlobeInformation().snapshot().userID;
    // The checkbox is stored whichever button was pressed: ticking it and choosing "忽略" keeps the
    // cache and also ends the reminders for this user.
    DVClearCacheInformation::defaultClearCacheInformation().updateClearCacheShowFlag(response.suppressionButtonChecked,
                                                                                     userID);
    if (response.isFirstButton()) {
        clearCache();
        fadeInOutSuccessClearCacheWindow();
    }
}

void AppDelegate::fadeInOutSuccessClearCacheWindow()
{
    // The volume has gone already; the notice only shows, for 3 seconds, while the process ends.
    ClearCacheNotice* notice = ClearCacheNotice::installed();
    if (!notice) {
        Log::write(QStringLiteral("NOTE: 缓存已清除完成 (the notice window is not available)"));
        return;
    }
    notice->fadeInOut(kClearCacheNoticeMs);
}
