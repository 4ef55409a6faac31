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
#include <QVariantMap>
#include <memory>
#include <optional>

class DVError;
class DVWebPageWindow;

inline const QString DiskmereBundleIdentifier = QStringLiteral("com.valcrest.Diskmere");
inline const QString DorvaneBundleIdentifier = QStringLiteral("com.valcrest.dorvane");
inline const QString PinmarkBundleIdentifier = QStringLiteral("com.valcrest.dorvane.Pinmark");
inline const QString NotificationStopDorvaneDiskmere = QStringLiteral("NotificationStopDorvaneDiskmere");
inline const QString NotificationExternalShareFromWindow = QStringLiteral("NotificationExternalShareFromWindow");
inline const QString NotificationInternalShareFromWindow = QStringLiteral("NotificationInternalShareFromWindow");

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

    // ---- the file-manager extension's commands (AppDelegateCommands.cpp); main thread ----
    // Observes the extension's five notifications and Dorvane's favourites request.
    void addFinderSyncObservers();
    // The web-page window's own share requests ("NotificationExternalShareFromWindow",
    // "NotificationInternalShareFromWindow") with {"docid", "name"} of the document it shows; from any
    // thread, handled on the main thread by the delegate that runs.
    static void postFromWindow(const QString& name, const QVariantMap& userInfo);
    void showShareWindow(const QVariantMap& userInfo = {});
    void showInternalShareWindow(const QVariantMap& userInfo = {});
    void showPreviewWebview();
    void addFavorite();
    void revokeFavorite();
    void showMyFavorits();
    bool ifUsrFrozen();
    // "syncEntryVirtual", "local" or "normal" (also for a path without item).
    QString itemTyprForFinderSync(const QString& displayPath);
    // The document type of the item's category folder; 0 without one.
    qint64 getTheDocType(const QString& displayPath);
    bool canBeShowedWithShareType(const QString& type, qint64 docType, std::optional<DVError>* error);
    // An alert with the texts (looked up by the caller in the default table) and one button "确定".
    void showAlert(const QString& message, const QString& info);
    // The display path of the item the extension named in the shared settings; a null string when the
    // value is missing, no text or not under the mount path. storedDisplayPath does not log.
    static QString storedDisplayPath();
    static QString sharedDisplayPath();

private:
    // The delegate whose observers are registered: the one the window's requests go to (main thread).
    static AppDelegate*& runningDelegate();
    void showShare(const QString& title, const QString& type, const QString& page, const QVariantMap& userInfo);
    // Closes the window of the kind, then shows the page in a new one.
    void replaceWindow(std::shared_ptr<DVWebPageWindow>& window, const QString& page, const QString& docid,
                       const QString& name);

    bool monitorParentApp();
    void checkParentRunning();
    void addObservers();
    void showDorvaneVolume();
    void handOffPendingEdits();
    void reachabilityChanged();
    void useFinderSync();
    void ignoreFinderSync();
    void applicationShouldTerminate();
    void stopUploads();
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
    // The open web-page windows, one of each kind (main thread).
    std::shared_ptr<DVWebPageWindow> fSWindowController;
    std::shared_ptr<DVWebPageWindow> previewWindowController;
    std::shared_ptr<DVWebPageWindow> myFavoriteWindowController;
};
