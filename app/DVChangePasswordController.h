#pragma once
// The change-password window: the account, the old, new and confirmation password fields, the password
// rule the server sets, a message line, OK and Cancel. The input is checked locally first; the change
// goes to the server off the main thread. After a success the window closes after 1 s (2 s after the
// server locked the account), and a remembered password of the account follows the change, so the next
// automatic sign-in does not fail with the old one.
#include "app/ControllerWindow.h"
#include "app/ServerCall.h"
#include "session/DVError.h"

#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>

namespace Ui {
class DVChangePasswordController;
}
class DVBGColorButton;
class QLabel;

class DVChangePasswordController : public QObject {
    Q_OBJECT
public:
    explicit DVChangePasswordController(QObject* parent = nullptr);
    ~DVChangePasswordController() override;

    QWidget* window();
    void showWindow();
    void close();

    // OK and Return: the local checks, then the change on the server.
    void changePassword();
    void cancelChangePassword();

private:
    void windowDidLoad();
    void setupUI();
    void showMessage(const QString& text);
    void handleReturn(QLineEdit* field);
    void requestPasswordRule();
    void finishChange(const QString& newPassword, const std::optional<DVError>& failure);

    std::unique_ptr<Ui::DVChangePasswordController> ui;
    QPointer<ControllerWindow> myWindow;
    QPointer<ServerCall> serverCall_;
    QLineEdit* oldPassword = nullptr;
    QLineEdit* theNewpassword = nullptr;
    QLineEdit* comfirmPassword = nullptr;
    DVBGColorButton* okButton = nullptr;
    QString accountName_;
    QTimer closeTimer_;
};
