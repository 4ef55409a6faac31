#pragma once
// The spine of the client application: the start-up in its order (the FUSE package check, then the
// observers, the status item and its menu, the server check), the choice of the first window, the
// switches between the sign-in and server-settings windows, the launch and supervision of Diskmere,
// sign-out and the one quit path, the status menu's actions and the relay of links to Diskmere. It owns
// every window controller. Main thread only, apart from the server check's completion.
#include "app/DVChangePasswordController.h"
#include "app/DiskServiceProcess.h"
#include "app/LoginWindowController.h"
#include "app/SearchWindowsController.h"
#include "app/ServerSettingWindowController.h"
#include "app/SettingWindowsController.h"
#include "app/UpdateWindowController.h"
#include "app/UserProtocolWindowController.h"
#include "app/showUpdateVersionWindowDelegate.h"
#include "app/updateProgressWindowController.h"
#include "app/updateDownloadProgressDelegate.h"
#include "controls/WindowAnimator.h"
#include "controls/WindowFlipOverlay.h"
#include "session/Alert.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <memory>
#include <optional>

class ForwardingPage;
class DVStatusItem;
class DVStatusMenu;
class DVStatusMenuItem;
class QTimer;
class UnixSocketClient;

// The status menu's tags, which decide when an item is enabled.
enum StatusMenuTag {
    StatusMenuTagVolume = 1,
    StatusMenuTagSettings = 2,
    StatusMenuTagSignOut = 3,
    StatusMenuTagQuit = 4,
    StatusMenuTagWeb = 5,
    StatusMenuTagSearch = 6,
    StatusMenuTagTransfer = 7,
    StatusMenuTagDirectUpload = 8,
};

class AppDelegate : public QObject, public showUpdateVersionWindowDelegate, public updateDownloadProgressDelegate {
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    // ---- start-up and windows (AppDelegate.cpp) ----
    // The start-up sequence; arguments are the command line after the program's name. Stops early when
    // the FUSE check quits.
    void applicationDidFinishLaunching(const QStringList& arguments = {});
    // A second start handed its arguments over: none is a reopen, the others as at start.
    void handOver(const QStringList& arguments);
    void addObservers();
    void comfirmLogin();
    void showLoginWindowAllowAutoLogin(bool allow);
    void closeThirdWindowShowLoginWindow();
    void showServerSettingWindowWithCode(int code);
    void showServerSettingWindowWithErrorLocalizedDescription(const QString& text);
    void flipToServerSettingWindow();
    void backToLoginWindow();
    // Starts (or shows) the volume when no window shows and the record is signed in. Always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void showUpdateVersionWindow(bool askedByServerSettings) override;
    void showUpdateDVVersionWindow(bool askedByServerSettings);
    // The prompt's answer: "立即更新" starts the download with its progress window; "以后再说" goes on to
    // sign-in, or lets the server-settings window that asked disappear.
    void updateVersionWindowAnswered(int answer, bool askedByServerSettings);
    void updateDownloadAppProgress(double percentage) override;
    void doSthDownloadAppVersionComplete() override;
    void doSthDownloadEroor() override;

    // ---- the FUSE package (AppDelegateFuse.cpp) ----
    // False when the application quit inside it.
    bool checkFuseInstalled();
    bool checkNeedInstallFuse(bool allowAsking);
    AlertResponse showInstallFuseTip(const QString& text);
    void installFuse();
    // True while the installer runs.
    bool CheckFuseInstaller() const;
    static void unmountVolume(const QString& path, bool force);
    static bool checkIfVolumeMounted(const QString& path);
    // The poll interval and the grace after the installer's start (5 and 10 seconds).
    void setFuseTimings(int pollMs, int graceMs);

    // ---- Diskmere, sign-out and quit (AppDelegateService.cpp) ----
    // After a sign-in: the terms gate (its server calls off the main thread), then termsGateDidAnswer.
    void handleLoginStatusDidChanged();
    void termsGateDidAnswer(bool showTerms, const QString& terms);
    void userProtocolShowVolume();
    void showDorvaneVolume();
    void reopenDorvane();
    void checkServiceRunning();
    bool serviceRunning();
    void handleServiceDidStop();
    void logoutOnManager();
    void performLogout();
    void logoutOnService();
    void closeDorvaneVolume();
    void performQuitApp();
    // The one quit path (Quit over the bus, SIGTERM, SIGINT, the menu, the FUSE check): may be cancelled
    // by the force prompt; later calls after the quit do nothing.
    void terminate();
    bool hasTerminated() const { return terminated_; }
    bool applicationShouldTerminate();
    bool checkIfUserWannaUmount();
    AlertResponse showIfForceQuitDorvaneTip();
    void applicationWillTerminate();

    // ---- the status menu (AppDelegateMenu.cpp) ----
    void initialMenu();
    bool validateUserInterfaceItem(DVStatusMenuItem* item);
    // The change-password and favourites items, as the user's information and the server allow; asked
    // for off the main thread.
    void addAccountMenuItems();
    // Account items asked for whose answer has not come yet.
    bool accountItemsPending() const { return accountItemsPending_ > 0; }
    void addChangePasswordMenuItem(const std::optional<QVariantMap>& userInfo);
    void addMyFavoritesMenuItem(const std::optional<QVariantMap>& serverConfig);
    void removeAccountMenuItems();
    void showDorvaneWindow();
    void showTransferWindow();
    void showDirectUploadPanel();
    void openMyFavorites();
    void showDorvaneWeb();
    void showPreferenceWindow();
    void showSearchWindow();
    void changePassword();
    // The web client's address for the stored server and account, or the bare base address without a token.
    // Server calls: any thread.
    QString dorvaneWebAddress();
    // Hands the address to the browser (one with the session through a private page); says so when
    // nothing opened it.
    void openWebAddress(const QUrl& address);

    // ---- the link relay (AppDelegateRelay.cpp) ----
    void registerClient();
    void sendDicDataForKey(const QString& key, const QString& text);
    void handleAppleEvent(const QString& url);
    void handleSearchDVFile(const QString& text);

    // What tests and the program look at.
    LoginWindowController* loginWindowController() const { return loginWC; }
    ServerSettingWindowController* serverSettingWindowController() const { return serverSettingWC; }
    SettingWindowsController* settingWindowController() const { return settingWC; }
    SearchWindowsController* searchWindowController() const { return searchWC; }
    UpdateWindowController* updateWindowController() const { return updateVersionWC; }
    updateProgressWindowController* updateProgressController() const { return updateProgressWC; }
    DVChangePasswordController* changePasswordWindowController() const { return changePasswordController; }
    WindowAnimator* animator() const { return windowAnimator; }
    DVStatusMenu* statusMenu() const { return menu.get(); }
    DVStatusItem* statusItem() const { return statusItem_; }
    UnixSocketClient* serviceClient() const { return ServiceClient.get(); }
    pid_t diskServiceProcessIdentifier() const { return serviceTask.processIdentifier(); }

signals:
    // The quit steps have run: the program ends its event loop.
    void didTerminate();

private:
    void handleArguments(const QStringList& arguments);
    // One look of the supervision: the clean-up once Diskmere has ended.
    void superviseService();
    void relayWhenServiceRuns(const QString& key, const QString& text);
    void addMenuItem(DVStatusMenuItem* item, int tag, void (AppDelegate::*action)());
    bool hasVisibleWindow() const;
    // The alert of a menu action that could open nothing.
    void showCannotOpen(const QString& message, const QString& informative);
    template <typename Controller>
    static void release(QPointer<Controller>& controller);

    QPointer<LoginWindowController> loginWC;
    QPointer<ServerSettingWindowController> serverSettingWC;
    QPointer<SettingWindowsController> settingWC;
    QPointer<WindowAnimator> windowAnimator;
    QTimer* timer = nullptr;
    QPointer<SearchWindowsController> searchWC;
    QPointer<UserProtocolWindowController> userProtocolWC;
    QPointer<UpdateWindowController> updateVersionWC;
    QPointer<updateProgressWindowController> updateProgressWC;
    QPointer<DVChangePasswordController> changePasswordController;
    std::unique_ptr<DVStatusMenu> menu;
    DVStatusItem* statusItem_ = nullptr;
    DiskServiceProcess serviceTask;
    std::unique_ptr<UnixSocketClient> ServiceClient;
    QPointer<ForwardingPage> webPages;

    // Arguments handed over before the URL handling was registered wait here.
    bool argumentsRegistered_ = false;
    QList<QStringList> pendingArguments_;
    // The menu's sign-out asked Diskmere to stop: its end then signs the account out on the server.
    bool signingOut_ = false;
    // Counts the account's ends: account items fetched for an earlier account are not added.
    int accountItemsGeneration_ = 0;
    int accountItemsPending_ = 0;
    bool terminating_ = false;
    bool terminated_ = false;
    int fusePollMs_ = 5000;
    int fuseGraceMs_ = 10000;
    QProcess* fuseInstaller_ = nullptr;
};

// Closes the controller's window and lets the controller go.
template <typename Controller>
void AppDelegate::release(QPointer<Controller>& controller)
{
    if (!controller)
        return;
    controller->close();
    controller->deleteLater();
    controller.clear();
}
