#pragma once
// The terms-of-use window: the server's terms, a check box that must be ticked before the button "打开云盘"
// leads on to the volume, and the one agreement the first tick sends to the server. The window cannot be
// closed: neither its title bar nor Escape leaves it.
#include "app/ControllerWindow.h"
#include "app/ServerCall.h"
#include "session/DVError.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace Ui {
class UserProtocolWindowController;
}

class UserProtocolWindowController : public QObject {
    Q_OBJECT
public:
    explicit UserProtocolWindowController(QObject* parent = nullptr);
    ~UserProtocolWindowController() override;

    QWidget* window();
    void showWindow();
    // Takes the window off the screen (the application delegate, once the user went on).
    void close();
    // Appends the terms, shown as plain text.
    void loadUserProtocol(const QString& text);
    // The button "打开云盘".
    void showVolume();

private:
    void windowDidLoad();
    void initWindow();
    void showBtnShowVolumeNormal();
    void showBtnShowVolumeDisable();
    void showAgreementFailure(const DVError& failure);

    std::unique_ptr<Ui::UserProtocolWindowController> ui;
    QPointer<ControllerWindow> window_;
    QPointer<ServerCall> serverCall_;
    bool bFirstClickReadProtocol = false;
};
