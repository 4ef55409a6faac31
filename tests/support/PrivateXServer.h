#pragma once
// A real X display of the test program's own, for what only a window system shows (focus and keys,
// positions on screen, compositing): a private Xvfb with the openbox window manager, the xcb platform
// for the program's QApplication, and a compositing manager (xcompmgr) the test may start and stop.
// Made as a namespace-scope object of the test file, so that it runs before main() makes the
// application; the servers end with the test process (they get SIGTERM when it dies).
// Tests call skipReason() first and skip with its text when the machine lacks Xvfb or openbox.
#include <QString>
#include <sys/types.h>

class PrivateXServer {
public:
    PrivateXServer();

    // Why window tests cannot run here; empty when the display and its window manager are up.
    QString skipReason() const { return skipReason_; }

    // Starts xcompmgr and waits until it has taken the display's compositing selection; false (with the
    // reason) when it is not installed or does not come up.
    bool startCompositor(QString* reason = nullptr);
    // Stops it and waits until the selection is free again.
    void stopCompositor();

private:
    QString skipReason_;
    pid_t compositor_ = -1;
};
