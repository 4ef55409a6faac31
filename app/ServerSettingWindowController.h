#pragma once
// Stand-in of the server-settings window until the window itself is built: it keeps what the
// application delegate sets and logs what it is asked to show.
#include "app/WindowControllerStandIn.h"

class showUpdateVersionWindowDelegate;

class ServerSettingWindowController : public WindowControllerStandIn {
    Q_OBJECT
public:
    explicit ServerSettingWindowController(QObject* parent = nullptr);

    showUpdateVersionWindowDelegate* showUpdateVersionDelegate() const { return showUpdateVersionDelegate_; }
    void setShowUpdateVersionDelegate(showUpdateVersionWindowDelegate* delegate) { showUpdateVersionDelegate_ = delegate; }
    // Dismissing a necessary window quits the application.
    bool necessary() const { return necessary_; }
    void setNecessary(bool necessary) { necessary_ = necessary; }

    // Code 0: no message; 2: the server did not answer.
    void showServerSettingWindowWithCode(int code);
    void showMessageWithErrorLocalizedDescription(const QString& text);

private:
    showUpdateVersionWindowDelegate* showUpdateVersionDelegate_ = nullptr;
    bool necessary_ = false;
};
