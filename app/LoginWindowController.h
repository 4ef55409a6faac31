#pragma once
// Stand-in of the password sign-in window until the window itself is built. Asked with automatic
// sign-in allowed, it does what the window does for a remembered account with "AutoLogin" 1: signs in
// with the remembered name and password and posts "NotificationLoginSuccess"; everything else is logged.
#include "app/WindowControllerStandIn.h"

class LoginWindowController : public WindowControllerStandIn {
    Q_OBJECT
public:
    explicit LoginWindowController(QObject* parent = nullptr);

    // Does its work on the main queue.
    void showLoginWindowAutoLoginIfNeeded(bool allowAutoLogin);

private:
    void autoLogin();
};
