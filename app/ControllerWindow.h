#pragma once
// The top-level window of a window controller: the title bar is the window manager's, and whether the
// window may close (its close button, Alt+F4) is the controller's answer. Escape asks the same question
// unless the controller lets it through.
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

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<bool()> shouldClose_;
    bool ignoresEscape_ = false;
};
