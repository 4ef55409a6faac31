#pragma once
// The password sign-in window. It takes a user name and a password and signs in through the REST client;
// when the server names an outside identity service it offers that sign-in instead of, or beside, the
// password form (the ticket window). It remembers the account for the next start (RememberedAccount),
// turns every failure into one text with a shake, and leads to the change-password window when the
// server demands a new password. Closing it quits the application. Main thread only, apart from
// showLoginWindowAutoLoginIfNeeded, which may be called from any thread. Its server calls (the
// configuration, the sign-in) run off the main thread, one at a time, with the window showing it works.
#include "app/ControllerWindow.h"
#include "app/ServerCall.h"
#include "app/DVChangePasswordController.h"
#include "app/ThirdLoginWindowController.h"
#include "session/DVError.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <memory>
#include <optional>

class ChangePasswordWindowOpener;
class QFrame;
class QProgressBar;
namespace Ui {
class LoginWindowController;
}

class LoginWindowController : public QObject {
    Q_OBJECT
public:
    explicit LoginWindowController(QObject* parent = nullptr);
    ~LoginWindowController() override;

    // The text a failed sign-in shows: the code's entry of "Messages", else of "BackUpMessages", else
    // "LoginFailedBy" followed by the error's description; for 401020 the lock time fills the first
    // one-hour phrase found.
    static QString failureText(const DVError& error);
    // The identity service's page when the configuration offers a usable one ("thirdauth" → "config" →
    // "authServer", an absolute http or https URL), with "platform=linux" added; empty otherwise.
    static QUrl thirdAuthURL(const QVariantMap& serverConfig);

    QWidget* window();
    void showWindow();
    // Takes the window off the screen.
    void close();
    // Shows the window on the main queue; allowAutoLogin says whether the remembered account may sign in
    // automatically now.
    void showLoginWindowAutoLoginIfNeeded(bool allowAutoLogin);

    // Who opens the change-password window; none: the window makes its own controller.
    void setChangePasswordOpener(ChangePasswordWindowOpener* opener) { changePasswordOpener_ = opener; }

    // The window's actions.
    void loginBtn();
    void serverSettingBtn();
    void thirdLoginBtn();
    void changeLoginThirdModeUI();
    void changeLoginNormalModeUI();
    void performRememberPassword();
    void performAutoLogin();
    void showError(const std::optional<DVError>& error);
    void shakeWindow();
    bool windowShouldClose();

    ThirdLoginWindowController* thirdLoginWindowController() const { return thirdLoginWC; }
    // A server call (the configuration or a sign-in) is on its way.
    bool isBusy() const { return serverCall && serverCall->isRunning(); }

private:
    struct ConfigReply {
        std::optional<QVariantMap> config;
        std::optional<DVError> error;
    };
    struct SignInOutcome {
        std::optional<DVError> error;
        // Why the keyring could not be asked; empty when it answered.
        QString keyringProblem;
    };
    void windowDidLoad();
    void serverConfigDidArrive(const ConfigReply& reply);
    void signInDidEnd(const SignInOutcome& outcome);
    void showKeyringAlert();
    void showMessageWithoutShake(const QString& text);
    void initialUI();
    void initialLogoUI();
    void showNormalForm(bool offerThirdMode);
    void initialLoginNormalUI();
    void placeCheckBoxes();
    void performUserDefaults();
    void refreshComfirmButton();
    void controlTextDidChange();
    void saveUserDefaults();
    void showMessage(const QString& text);
    void showChangePasswordAlertWithMessage(const QString& text);
    void paintBox(QFrame* box, bool active);
    void note(const QString& request) const;

    std::unique_ptr<Ui::LoginWindowController> ui;
    QPointer<ControllerWindow> window_;
    QProgressBar* loginIndicator = nullptr;
    QPointer<ThirdLoginWindowController> thirdLoginWC;
    QPointer<DVChangePasswordController> changePasswordController;
    ChangePasswordWindowOpener* changePasswordOpener_ = nullptr;
    QPointer<ServerCall> serverCall;
    bool needAutoLogin = false;
    bool initialUIAgain = false;
    QVariantMap dicAuthInfo;
};
