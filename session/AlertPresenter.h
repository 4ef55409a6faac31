#pragma once
// Who shows alerts. The core never touches widgets: a program with a user interface installs a presenter
// (session/ui/MessageBoxAlertPresenter shows Qt message boxes), and every alert of the process goes
// through the one queue here. Alerts may be asked for from any thread; they are shown on the main thread,
// one after another, in the order asked.
//
// Automatic mode answers every alert with its default button (the first) and logs
// "NOTE: alert (automatic): <text> -> <button>". It is on when the environment variable
// DORVANE_ALERTS_AUTOMATIC is set to anything but "" or "0" (tests, the headless demo), and can be switched
// for the process with setAutomaticMode(). Without an installed presenter (core-only programs) alerts are
// answered the same way, logged as "NOTE: alert (no presenter): ...". Without a Qt application object
// they are answered at once on the caller's thread.
#include "session/Alert.h"

#include <optional>

class AlertPresenter {
public:
    virtual ~AlertPresenter();

    // Shows one alert. Called on the main thread, never while an earlier alert is still open; calls done
    // exactly once, on the main thread, when the alert has closed.
    virtual void present(const Alert& alert, Alert::Completion done) = 0;

    // Installs the program's presenter (on the main thread, at start-up); nullptr removes it. The program
    // keeps it alive while it is installed.
    static void install(AlertPresenter* presenter);
    static AlertPresenter* installed();

    static bool automaticMode();
    // Overrides the environment for this process; nullopt goes back to it.
    static void setAutomaticMode(std::optional<bool> automatic);

    // Queues the alert and waits for its answer (Alert::runModal). A worker thread blocks; the main thread
    // turns its event loop meanwhile. Do not call it from a worker thread the main thread is waiting for.
    static AlertResponse runModal(const Alert& alert);
    // Queues the alert and returns at once (Alert::beginModal).
    static void beginModal(const Alert& alert, Alert::Completion completion);
};
