#pragma once
// The server-settings window: the server's address and its two ports. Confirm checks the address's form,
// pings both ports of the typed server (the REST client stores it in the sign-in record when both
// answer), stores the three texts in the user defaults, checks the client version and leads back to
// sign-in or on to the update prompt. Cancel and the close button lead back to sign-in only when the
// stored server answers; without one the application quits. Every server call (the check, the pings of
// Cancel and of the close button) runs off the main thread, one at a time, the confirm button off meanwhile;
// Escape is Cancel.
#include "app/ControllerWindow.h"
#include "app/ServerCall.h"
#include "session/DVError.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <optional>

class showUpdateVersionWindowDelegate;
class QFrame;
class DVServerSettingTextField;
namespace Ui {
class ServerSettingWindowController;
}

class ServerSettingWindowController : public QObject {
    Q_OBJECT
public:
    explicit ServerSettingWindowController(QObject* parent = nullptr);
    ~ServerSettingWindowController() override;

    // What the form check and the address check answer; both read the texts as typed.
    static bool validateInputs(const QString& address, const QString& authPort, const QString& filePort);
    // The key of "Messages" to show as the failure ("InputDomainError", "InputIPError"), empty when the
    // address passes.
    static QString checkLegalServerAddress(const QString& address);
    // An address holding a letter (Unicode categories L or M) is a host name, any other an IPv4 address.
    static bool isHostName(const QString& address);
    // A port text's integer value: leading digits after optional blanks and sign; 0 when none.
    static qint64 integerValue(const QString& text);

    showUpdateVersionWindowDelegate* showUpdateVersionDelegate() const { return showUpdateVersionDelegate_; }
    void setShowUpdateVersionDelegate(showUpdateVersionWindowDelegate* delegate) { showUpdateVersionDelegate_ = delegate; }
    // Leaving a necessary window without a working server quits the application.
    bool necessary() const { return necessary_; }
    void setNecessary(bool necessary) { necessary_ = necessary; }

    QWidget* window();
    void showWindow();
    // Takes the window off the screen.
    void close();

    // Code 0: no message; 2: the server did not answer.
    void showServerSettingWindowWithCode(int code);
    void showMessageWithErrorLocalizedDescription(const QString& text);
    // The failed update download's text, from any thread.
    void DisplayServerSettingWindow(const QString& text);
    void performDisappear();

    // The window's actions.
    void performConfirm();
    void performCancel();
    // The close button: closes once the stored server's ping has decided where the application goes
    // (false meanwhile).
    bool windowShouldClose();

    // What the window shows (tests look at it).
    DVServerSettingTextField* serverAddressField() const;
    DVServerSettingTextField* authPortField() const;
    DVServerSettingTextField* filePortField() const;
    QString messageText() const;
    bool messageShown() const;
    bool messageIsError() const { return messageIsError_; }
    bool confirmEnabled() const;
    // A server call is on its way.
    bool isBusy() const;

private:
    struct CheckOutcome {
        int result = 0;
        QVariantMap versionReply;
        std::optional<DVError> versionError;
    };
    void windowDidLoad();
    void serverConfigDidEnd(const CheckOutcome& outcome);
    void closeDidEnd(bool answered);
    void initialUI();
    void performUserDefaults();
    void refreshComfirmButton();
    void controlTextDidChange();
    void checkServerConfig();
    void saveUserDefaults();
    void showMessageWithCode(int code);
    void showMessage(const QString& text, bool isError);
    void hideMessage();
    void paintBox(const QVariantMap& userInfo, const QString& key, bool active);
    QFrame* boxForTag(int tag) const;
    void note(const QString& request) const;

    std::unique_ptr<Ui::ServerSettingWindowController> ui;
    QPointer<ControllerWindow> window_;
    showUpdateVersionWindowDelegate* showUpdateVersionDelegate_ = nullptr;
    QPointer<ServerCall> serverCall;
    bool necessary_ = false;
    bool messageIsError_ = false;
};
