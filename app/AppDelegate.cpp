// The start-up, the choice of the first window and the window switches of the application delegate.
#include "app/AppDelegate.h"

#include "app/AppNotifications.h"
#include "app/DVChangePasswordController.h"
#include "app/LoginWindowController.h"
#include "app/SearchWindowsController.h"
#include "app/ServerSettingWindowController.h"
#include "app/SettingWindowsController.h"
#include "app/DownloadApp.h"
#include "app/UpdateWindowController.h"
#include "app/UserDefaults.h"
#include "app/UserProtocolWindowController.h"
#include "app/updateProgressWindowController.h"
#include "controls/DVStatusItem.h"
#include "controls/DVStatusMenu.h"
#include "controls/WindowAnimator.h"
#include "platform/Dispatch.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UnixSocketClient.h"
#include "session/DVGlobeInformation.h"
#include "session/DVNetworking.h"
#include "session/ErrorMessage.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace {

// The version-check error that counts as a current version.
constexpr qint64 kVersionCheckCurrentCode = 400003;

} // namespace

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate()
{
    // The socket client's threads end before the rest of the delegate goes.
    ServiceClient.reset();
}

// The order matters: addObservers drains what handOver has queued, so links handed over early are
// handled before the command line's own. comfirmLogin comes last because it picks the first
// window, and it returns before the server has answered. A false FUSE check means the application
// quit inside it, so nothing further is set up.
void AppDelegate::applicationDidFinishLaunching(const QStringList& arguments)
{
    windowAnimator = new WindowAnimator(this);
    if (!checkFuseInstalled())
        return;
    addObservers();
    if (!arguments.isEmpty())
        handleArguments(arguments);
    initialMenu();
    comfirmLogin();
}

// After the quit nothing is taken any more. Before addObservers has run, every call is queued, an
// empty list included, since an empty list is a request to reopen and must not get lost.
void AppDelegate::handOver(const QStringList& arguments)
{
    if (terminated_)
        return;
    if (!argumentsRegistered_) {
        pendingArguments_.append(arguments);
        return;
    }
    if (!arguments.isEmpty()) {
        handleArguments(arguments);
        return;
    }
    // A reopen can be drained from addObservers, which runs before initialMenu, hence the null
    // check on the status item below.
    applicationShouldHandleReopen(hasVisibleWindow());
    if (statusItem_)
        statusItem_->showMenuWindowWithoutTray();
}

void AppDelegate::handleArguments(const QStringList& arguments)
{
    // The value after --service is consumed by ++i, whatever it looks like. With {"--service",
    // "a", "dorvane:b"}, "a" goes to handleSearchDVFile, i moves to 1, and the next round passes
    // "dorvane:b" to handleAppleEvent. A trailing --service without a value does nothing.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--service")) {
            if (i + 1 < arguments.size())
                handleSearchDVFile(arguments.at(++i));
        } else if (argument.startsWith(QLatin1String("dorvane:"), Qt::CaseInsensitive)) {
            handleAppleEvent(argument);
        }
        // Anything else (documents, unknown options) is ignored.
    }
}

void AppDelegate::addObservers()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(NotificationLoginSuccess, this, [this](const QVariantMap&) { handleLoginStatusDidChanged(); });
    center.addObserver(NotificationWantServerSettingWindow, this, [this](const QVariantMap&) { flipToServerSettingWindow(); });
    center.addObserver(NotificationWantLoginWindow, this, [this](const QVariantMap&) { backToLoginWindow(); });
    // The URL handling: links handed over so far are taken now.
    argumentsRegistered_ = true;
    // The flag is set before this drain, otherwise handOver would put each entry straight back
    // into the queue. The exchange empties the member first, so the loop walks a list that nothing
    // else changes.
    const QList<QStringList> pending = std::exchange(pendingArguments_, {});
    for (const QStringList& arguments : pending)
        handOver(arguments);
    DistributedNotificationCenter::defaultCenter().observe(NotificationRegisterServerSucess, this, [this] { registerClient(); });
    center.addObserver(NotificationCloseThirdLoginWindowShowLoginWindow, this,
                       [this](const QVariantMap&) { closeThirdWindowShowLoginWindow(); });
    center.addObserver(NotificationUserProtocolShowVolume, this, [this](const QVariantMap&) { userProtocolShowVolume(); });
}

void AppDelegate::comfirmLogin()
{
    QSettings& defaults = UserDefaults::standardUserDefaults();
    const QString server = defaults.value(UserDefaultKeyServerID).toString();
    QString authPort = defaults.value(UserDefaultKeyAuthport).toString();
    QString filePort = defaults.value(UserDefaultKeyFileport).toString();
    if ((!authPort.isEmpty() && authPort != QLatin1String("9999")) || (!filePort.isEmpty() && filePort != QLatin1String("9124"))) {
        authPort = QStringLiteral("9999");
        filePort = QStringLiteral("9124");
        defaults.setValue(UserDefaultKeyAuthport, authPort);
        defaults.setValue(UserDefaultKeyFileport, filePort);
        defaults.sync();
    }
    if (server.isEmpty() || authPort.isEmpty() || filePort.isEmpty()) {
        showServerSettingWindowWithCode(0);
        return;
    }
    QPointer<AppDelegate> self(this);
    DVNetworking::sharedNetworking().serverConfigWithServer(server, authPort, filePort, [self](int handle) {
        if (handle != 1) {
            Dispatch::mainAsync([self, handle] {
                if (self)
                    self->showServerSettingWindowWithCode(handle);
            });
            return;
        }
        // On the check's own thread: the version check, then the window on the main thread.
        DVNetworking& networking = DVNetworking::sharedNetworking();
        std::optional<DVError> error;
        const std::optional<QVariantMap> reply = networking.requestCheckClientVersion(&error);
        networking.setDicUpdateVersion(reply.value_or(QVariantMap()));
        if (error && error->code() != kVersionCheckCurrentCode) {
            // A request without a usable reply shows the catalogue's text; the raw one is logged.
            Log::write(QStringLiteral("WARRING: the version check at start failed: %1").arg(error->debugDescription()));
            const QString text = ErrorMessage::errorForFailedRequest(*error).localizedDescription();
            Dispatch::mainAsync([self, text] {
                if (self)
                    self->showServerSettingWindowWithErrorLocalizedDescription(text);
            });
            return;
        }
        const QVariantMap answer = reply.value_or(QVariantMap());
        const bool current = !answer.contains(QStringLiteral("result"))
                             || answer.value(QStringLiteral("result")).toString() == QLatin1String("ok");
        Dispatch::mainAsync([self, current] {
            if (!self)
                return;
            if (current)
                self->showLoginWindowAllowAutoLogin(true);
            else
                self->showUpdateDVVersionWindow(false);
        });
    });
}

void AppDelegate::showLoginWindowAllowAutoLogin(bool allow)
{
    if (!loginWC)
        loginWC = new LoginWindowController(this);
    loginWC->showLoginWindowAutoLoginIfNeeded(allow);
}

void AppDelegate::closeThirdWindowShowLoginWindow()
{
    if (!loginWC)
        loginWC = new LoginWindowController(this);
    loginWC->showWindow();
}

void AppDelegate::showServerSettingWindowWithCode(int code)
{
    if (!serverSettingWC)
        serverSettingWC = new ServerSettingWindowController(this);
    // Set on every call, not just on creation: the controller may come from
    // flipToServerSettingWindow, which does not mark it as necessary.
    serverSettingWC->setShowUpdateVersionDelegate(this);
    serverSettingWC->setNecessary(true);
    serverSettingWC->showServerSettingWindowWithCode(code);
}

void AppDelegate::showServerSettingWindowWithErrorLocalizedDescription(const QString& text)
{
    if (!serverSettingWC)
        serverSettingWC = new ServerSettingWindowController(this);
    serverSettingWC->setShowUpdateVersionDelegate(this);
    serverSettingWC->setNecessary(true);
    serverSettingWC->showMessageWithErrorLocalizedDescription(text);
}

void AppDelegate::flipToServerSettingWindow()
{
    // deleteLater leaves the old controller alive until control is back in the event loop, so the
    // request may come from that controller's own window. The member is pointed at the new one at
    // once.
    if (serverSettingWC)
        serverSettingWC->deleteLater();
    serverSettingWC = new ServerSettingWindowController(this);
    serverSettingWC->setShowUpdateVersionDelegate(this);
    if (!loginWC)
        loginWC = new LoginWindowController(this);
    // The flip needs both windows, so whichever controller is missing is made first, and the
    // animator too.
    if (!windowAnimator)
        windowAnimator = new WindowAnimator(this);
    windowAnimator->setFlipRight(true);
    windowAnimator->flip(loginWC->window(), serverSettingWC->window());
}

void AppDelegate::backToLoginWindow()
{
    QPointer<AppDelegate> self(this);
    Dispatch::mainAsync([self] {
        if (!self)
            return;
        // The sign-in controller is replaced on every return, while the settings controller is
        // kept if it exists, because its window is the one the flip starts from.
        QPointer<LoginWindowController> previous = self->loginWC;
        self->loginWC = new LoginWindowController(self);
        if (previous)
            previous->deleteLater();
        if (!self->serverSettingWC)
            self->serverSettingWC = new ServerSettingWindowController(self);
        if (!self->windowAnimator)
            self->windowAnimator = new WindowAnimator(self);
        self->windowAnimator->setFlipRight(false);
        self->windowAnimator->flip(self->serverSettingWC->window(), self->loginWC->window());
    });
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (!hasVisibleWindows && DVGlobeInformation::defaultGlobeInformation().isLogin())
        showDorvaneVolume();
    return true;
}

bool AppDelegate::hasVisibleWindow() const
{
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        // The status menu is a top-level widget itself; counted as a window, an open menu would
        // keep a reopen from showing the volume.
        if (widget->isVisible() && widget != menu.get())
            return true;
    }
    return false;
}

void AppDelegate::showUpdateVersionWindow(bool askedByServerSettings)
{
    showUpdateDVVersionWindow(askedByServerSettings);
}

void AppDelegate::showUpdateDVVersionWindow(bool askedByServerSettings)
{
    QPointer<AppDelegate> self(this);
    Dispatch::mainAsync([self, askedByServerSettings] {
        if (!self)
            return;
        if (!self->updateVersionWC)
            self->updateVersionWC = new UpdateWindowController(self);
        self->updateVersionWC->runModal(DVNetworking::sharedNetworking().dicUpdateVersion(), [self, askedByServerSettings](int answer) {
            if (self)
                self->updateVersionWindowAnswered(answer, askedByServerSettings);
        });
    });
}

void AppDelegate::updateVersionWindowAnswered(int answer, bool askedByServerSettings)
{
    if (answer == UpdateWindowController::UpdateNow) {
        if (!updateProgressWC)
            updateProgressWC = new updateProgressWindowController(this);
        updateProgressWC->setProgress(0);
        if (!serverSettingWC) {
            serverSettingWC = new ServerSettingWindowController(this);
            serverSettingWC->setShowUpdateVersionDelegate(this);
        }
        DownloadApp& download = DownloadApp::sharedDownloadApp();
        download.setUpdateDownloadProgressDelegate(this);
        download.setDownloadProgressWindowAndServerSettingWindowDelegate(serverSettingWC);
        download.downloadVersion();
        updateProgressWC->showWindow();
        return;
    }
    if (!askedByServerSettings)
        showLoginWindowAllowAutoLogin(true);
    else if (serverSettingWC)
        serverSettingWC->performDisappear();
}

void AppDelegate::updateDownloadAppProgress(double percentage)
{
    QPointer<AppDelegate> self(this);
    Dispatch::mainAsync([self, percentage] {
        if (self && self->updateProgressWC)
            self->updateProgressWC->setProgress(percentage);
    });
}

void AppDelegate::doSthDownloadAppVersionComplete()
{
    QPointer<AppDelegate> self(this);
    Dispatch::mainAsync([self] {
        if (!self)
            return;
        if (self->updateProgressWC)
            self->updateProgressWC->close();
        self->terminate();
    });
}

void AppDelegate::doSthDownloadEroor()
{
    QPointer<AppDelegate> self(this);
    Dispatch::mainAsync([self] {
        if (self && self->updateProgressWC)
            self->updateProgressWC->close();
    });
}
