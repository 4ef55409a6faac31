// The terms gate after sign-in, the launch and supervision of Diskmere, sign-out and the quit path.
#include "app/AppDelegate.h"

#include "app/AppNotifications.h"
#include "app/DVChangePasswordController.h"
#include "app/LoginWindowController.h"
#include "app/SearchWindowsController.h"
#include "app/SettingWindowsController.h"
#include "app/UserProtocolWindowController.h"
#include "controls/DVStatusMenu.h"
#include "platform/Dispatch.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "session/AlertPresenter.h"
#include "session/AppUpdateList.h"
#include "session/DVNetworking.h"
#include "session/Localization.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace {

// The end of Diskmere is found by polling, so the return to sign-in can lag behind it by about two
// seconds.
constexpr int kSupervisionIntervalMs = 2000;
// How long the quit waits for Diskmere's own quit before Dorvane ends; the service goes on without it.
constexpr int kQuitWaitMs = 15000;

} // namespace

void AppDelegate::handleLoginStatusDidChanged()
{
    if (loginWC)
        loginWC->close();
    // The terms gate asks the server off the main thread, then goes on on it.
    QPointer<AppDelegate> self(this);
    Dispatch::globalAsync([self] {
        DVNetworking& networking = DVNetworking::sharedNetworking();
        std::optional<DVError> configError;
        // A failed request counts as an empty map. Without the configuration no terms are asked
        // for and the volume opens; with them asked for but the agreement state unreadable, the
        // terms are shown.
        const QVariantMap config = networking.getOEMConfigBySection(&configError).value_or(QVariantMap());
        if (configError)
            Log::write(QStringLiteral("errConfig is %1").arg(configError->debugDescription()));
        const bool askForTerms = config.value(QStringLiteral("autoPopUserAgreement")).toBool();
        const QString terms = config.value(QStringLiteral("agreementText")).toString();
        std::optional<DVError> agreeError;
        const QVariantMap state = networking.getAgreedToTermsOfUseState(&agreeError).value_or(QVariantMap());
        if (agreeError)
            Log::write(QStringLiteral("errGetAgree is %1").arg(agreeError->debugDescription()));
        const bool showTerms = askForTerms && !state.value(QStringLiteral("agreedtotermsofuse")).toBool();
        Dispatch::mainAsync([self, showTerms, terms] {
            if (self)
                self->termsGateDidAnswer(showTerms, terms);
        });
    });
}

void AppDelegate::termsGateDidAnswer(bool showTerms, const QString& terms)
{
    if (!showTerms) {
        userProtocolShowVolume();
        return;
    }
    // A window left from an earlier sign-in is replaced, so the text loaded below belongs to the
    // present account's server.
    if (userProtocolWC)
        userProtocolWC->deleteLater();
    userProtocolWC = new UserProtocolWindowController(this);
    userProtocolWC->showWindow();
    userProtocolWC->loadUserProtocol(terms);
}

// Opens the volume first and then asks for the account's menu items, which arrive later from a
// worker and do not hold up the launch.
void AppDelegate::userProtocolShowVolume()
{
    release(userProtocolWC);
    // No file manager needs a relaunch here before the volume shows.
    showDorvaneVolume();
    addAccountMenuItems();
}

void AppDelegate::showDorvaneVolume()
{
    // One method serves both the menu click and the end of sign-in: a running service has its
    // folder shown, otherwise it is launched.
    if (serviceRunning()) {
        reopenDorvane();
        return;
    }
    // The service program is looked for beside Dorvane's own executable, not on the search path.
    // If it is missing there is no child to watch, so supervision is not started.
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/Diskmere");
    if (!QFileInfo(program).isFile()) {
        Log::write(QStringLiteral("ERROR: can't find Diskmere!"));
        showCannotOpen(Localization::text(LocalizationDefaultTable, QStringLiteral("无法打开云盘")),
                       Localization::text(LocalizationDefaultTable, QStringLiteral("没有找到云盘服务程序，请重新安装 Dorvane。")));
        return;
    }
    QString error;
    if (!serviceTask.launch(program, {QString::number(QCoreApplication::applicationPid())}, &error))
        Log::write(QStringLiteral("ERROR: Diskmere cannot be started: %1").arg(error));
    // Every launch is supervised, also one whose child ended at once: its end leads back to sign-in.
    checkServiceRunning();
    // The volume, transfer and other service items depend on serviceRunning, so their state is
    // worked out again after the launch.
    if (menu)
        menu->validateItems();
}

// Asks the desktop's file manager over the session bus first, and opens the folder's URL only if
// that fails. The message appears when both ways have failed.
void AppDelegate::reopenDorvane()
{
    const QString folder = QUrl::fromLocalFile(Paths::mountPath()).toString();
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowFolders"));
    call << QStringList{folder} << QString();
    // Blocks the caller for at most five seconds. A timeout or a missing file manager comes back
    // as an error message, not a reply, and leads to the fallback.
    const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (answer.type() != QDBusMessage::ReplyMessage && !QDesktopServices::openUrl(QUrl(folder))) {
        Log::write(QStringLiteral("WARRING: no file manager showed the volume"));
        showCannotOpen(Localization::text(LocalizationDefaultTable, QStringLiteral("无法打开云盘")),
                       Localization::text(LocalizationDefaultTable, QStringLiteral("没有找到可以显示文件夹的文件管理器。")));
    }
}

void AppDelegate::checkServiceRunning()
{
    // The timer is made and connected once, then restarted for later launches. A new connection at
    // each launch would run superviseService several times a tick.
    if (!timer) {
        timer = new QTimer(this);
        timer->setInterval(kSupervisionIntervalMs);
        connect(timer, &QTimer::timeout, this, &AppDelegate::superviseService);
    }
    if (timer->isActive())
        return;
    timer->start();
    // The first look comes at once.
    QMetaObject::invokeMethod(this, &AppDelegate::superviseService, Qt::QueuedConnection);
}

void AppDelegate::superviseService()
{
    if (!serviceRunning())
        handleServiceDidStop();
}

bool AppDelegate::serviceRunning()
{
    return serviceTask.isRunning();
}

void AppDelegate::handleServiceDidStop()
{
    // The active timer marks an end not yet handled. The queued first look and a tick can both
    // find the service gone; the second meets a stopped timer and does nothing.
    if (!timer || !timer->isActive())
        return;
    timer->stop();
    logoutOnManager();
}

void AppDelegate::logoutOnManager()
{
    // The flag is read and cleared in one step. It is set by a confirmed sign-out, so a service
    // that ended by itself leaves the session on the server alone.
    if (std::exchange(signingOut_, false)) {
        // Diskmere has used the token for its own quit; now the session ends on the server and the
        // record and keyring forget the account, so a second start does not sign in again.
        DVNetworking::sharedNetworking().logoutCurrentAccountWithHandle([] {});
    }
    // Automatic sign-in is off here; otherwise a remembered account could go straight back in and
    // start the service again.
    showLoginWindowAllowAutoLogin(false);
    release(searchWC);
    release(settingWC);
    release(changePasswordController);
    removeAccountMenuItems();
    if (menu)
        menu->validateItems();
}

// Starts a sign-out that ends elsewhere: the question, the flag, the stop notice to Diskmere, then
// supervision sees the service end and logoutOnManager closes the session.
void AppDelegate::performLogout()
{
    QPointer<AppDelegate> self(this);
    Dispatch::mainAsync([self] {
        if (!self)
            return;
        if (!self->checkIfUserWannaUmount()) {
            Log::write(QStringLiteral("取消注销"));
            return;
        }
        // Set before the stop notice goes out, so that logoutOnManager can tell this end of the
        // service from an unexpected one.
        self->signingOut_ = true;
        self->logoutOnService();
    });
}

void AppDelegate::logoutOnService()
{
    closeDorvaneVolume();
}

void AppDelegate::closeDorvaneVolume()
{
    DistributedNotificationCenter::defaultCenter().post(NotificationStopDorvaneDiskmere);
}

void AppDelegate::performQuitApp()
{
    QPointer<AppDelegate> self(this);
    Dispatch::mainAsync([self] {
        if (self)
            self->terminate();
    });
}

// The question at quit can run an event loop in which a second quit arrives; terminating_ turns
// that one away. It is cleared afterwards, so a refused quit can be asked for again.
void AppDelegate::terminate()
{
    if (terminated_ || terminating_)
        return;
    terminating_ = true;
    const bool goOn = applicationShouldTerminate();
    terminating_ = false;
    if (!goOn)
        return;
    applicationWillTerminate();
    // Set before the signal, because checkFuseInstalled is woken by it and then reads this flag to
    // give up its wait.
    terminated_ = true;
    emit didTerminate();
}

bool AppDelegate::applicationShouldTerminate()
{
    // With no volume mounted, or no service behind it, the quit goes ahead without a question.
    if (checkIfVolumeMounted(Paths::mountPath()) && serviceRunning())
        return checkIfUserWannaUmount();
    return true;
}

// Returns true to go on. An ordinary unmount is tried first, and the user is asked only if the
// volume is still mounted with the service running, as with a file still open on it.
bool AppDelegate::checkIfUserWannaUmount()
{
    const QString mountPath = Paths::mountPath();
    unmountVolume(mountPath, false);
    if (checkIfVolumeMounted(mountPath) && serviceRunning())
        return showIfForceQuitDorvaneTip().isFirstButton();
    return true;
}

AlertResponse AppDelegate::showIfForceQuitDorvaneTip()
{
    Alert alert;
    alert.setAlertStyle(Alert::Style::Informational);
    alert.setMessageText(Localization::text(LocalizationDefaultTable, QStringLiteral("您有在Dorvane中打开的文件未关闭")));
    alert.setInformativeText(Localization::text(LocalizationDefaultTable, QStringLiteral("强制退出可能导致未保存的修改失效")));
    // The force button must be added first, since the caller takes isFirstButton as consent.
    alert.addButtonWithTitle(Localization::text(LocalizationDefaultTable, QStringLiteral("强制退出")));
    alert.addButtonWithTitle(Localization::text(LocalizationDefaultTable, QStringLiteral("取消退出")));
    return AlertPresenter::runModal(alert);
}

void AppDelegate::applicationWillTerminate()
{
    AppUpdateList::setShownUpdateWindow(false);
    closeDorvaneVolume();
    // Stopped before the wait, so the end of Diskmere during the quit is not handled as a sign-out
    // and brings up no sign-in window.
    if (timer)
        timer->stop();
    // Diskmere unmounts and saves on its own; waiting a little lets a script that waits for Dorvane
    // find the volume gone. A service that takes longer (a question at its quit) goes on alone.
    QElapsedTimer waited;
    waited.start();
    // Looks every 50 ms, for up to 15 seconds. The main thread sleeps here without handling
    // events, so the loop needs its own time limit.
    while (serviceRunning() && waited.elapsed() < kQuitWaitMs)
        QThread::msleep(50);
}
