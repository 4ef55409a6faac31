#pragma once
// The top-level window of a window controller: the title bar is the window manager's, and whether the
// window may close (its close button, Alt+F4) is the controller's answer. Escape runs the controller's
// escape action (a dialog's Cancel) when it has one.
#include <QWidget>
#include <functional>

class ControllerWindow : public QWidget {
    Q_OBJECT
public:
    explicit ControllerWindow(QWidget* parent = nullptr);

    // Asked on every close request of the user; true lets the window close. None: it closes.
    void setShouldClose(std::function<bool()> shouldClose) { shouldClose_ = std::move(shouldClose); }
    // Shows the window, brings it to the front and makes it the active one.
    void present();
    // Escape is swallowed when set (a window that must not be left that way).
    void setIgnoresEscape(bool ignores) { ignoresEscape_ = ignores; }
    void setEscapeAction(std::function<void()> action) { escapeAction_ = std::move(action); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<bool()> shouldClose_;
    std::function<void()> escapeAction_;
    bool ignoresEscape_ = false;
};
