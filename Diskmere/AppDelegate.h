#pragma once
// The application frame of Diskmere: start-up (the parent must run and is watched every 2 seconds, the
// observers, the mount, the file-manager extension, the upload timer) and the one quit path that every
// reason to end goes through: the stop notification, the D-Bus Quit method, SIGTERM and SIGINT, a
// session-ending reply, the parent gone, the volume gone, a failed start. Quitting detaches the volume
// (waited for), saves the pending records and makes the clear-cache decision, once.
#include "Diskmere/ServiceController.h"
#include "platform/Dispatch.h"

#include <QObject>
#include <QString>
#include <memory>

inline const QString DiskmereBundleIdentifier = QStringLiteral("com.valcrest.Diskmere");
inline const QString DorvaneBundleIdentifier = QStringLiteral("com.valcrest.dorvane");
inline const QString PinmarkBundleIdentifier = QStringLiteral("com.valcrest.dorvane.Pinmark");
inline const QString NotificationStopDorvaneDiskmere = QStringLiteral("NotificationStopDorvaneDiskmere");

class AppDelegate : public QObject, public ServiceControllerDelegate {
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    // The start-up sequence; a step that quits ends it.
    void applicationDidFinishLaunching();
    // The quit path (main thread; later calls do nothing): the quit steps, then the event loop ends.
    void terminate();
    // True once the quit steps have run.
    bool hasTerminated() const { return terminated_; }
    // Why the start-up failed (no sign-in, no volume), or an empty string; the program says it on
    // standard error and ends with a failure status.
    QString startFailure() const { return startFailure_; }

    void serviceDidStart() override;
    void serviceDidStop() override;

private:
    bool monitorParentApp();
    void checkParentRunning();
    void addObservers();
    void showDorvaneVolume();
    void handOffPendingEdits();
    void reachabilityChanged();
    void useFinderSync();
    void ignoreFinderSync();
    void applicationShouldTerminate();
    void applicationWillTerminate();
    void clearCache();
    void showAlertClearCacheRemind();
    void fadeInOutSuccessClearCacheWindow();

    std::unique_ptr<Dispatch::SerialQueue> parentWatchQueue_;
    std::unique_ptr<Dispatch::RepeatingTimer> timer_;
    QString parentApp_; // the unique bus name of the Dorvane found at start
    ServiceController* serviceController_ = nullptr;
    bool terminating_ = false;
    bool terminated_ = false;
    QString startFailure_;
    bool volumeMounted_ = false; // main thread
};
