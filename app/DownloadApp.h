#pragma once
// The update download and the hand-over to the installer. The download runs on a serial queue of its
// own: the archive named by the version check's "downloadurl" comes over HTTPS only (verified by the HTTP
// layer), with status 200 and exactly its announced length, into a private temporary file of the
// download folder, renamed onto its name there; then it is unpacked with its checks, the installer is
// copied out of the install and started with the install, the new tree and the archive, and the client
// quits. Every failure before the installer starts removes what it made and is shown in the
// server-settings window; the client then stays.
#include "app/DownloadProgressSteps.h"
#include "platform/Dispatch.h"

#include <QPointer>
#include <QString>
#include <mutex>

class ServerSettingWindowController;
class updateDownloadProgressDelegate;

class DownloadApp {
public:
    static DownloadApp& sharedDownloadApp();

    // Set on the main thread before downloadVersion. The delegate is a QObject (the application
    // delegate); its calls reach it on the main thread, and nothing once it is gone.
    void setUpdateDownloadProgressDelegate(updateDownloadProgressDelegate* delegate);
    void setDownloadProgressWindowAndServerSettingWindowDelegate(ServerSettingWindowController* controller) { serverSettings_ = controller; }

    // Starts a download on the download queue (one after another when asked again).
    void downloadVersion();

    // The archive's name in the download folder for the download URL: its last path component, or
    // empty when that is empty, ".", "..", hidden or holds "/".
    static QString archiveName(const QString& url);
    // Unpacks the archive and starts the installer; empty on success, else the user's text.
    QString replaceDorvaneWithDownloadVersion(const QString& archivePath);
    static void ejectDorvaneRelevantMountDisk();
    // <cache home>/com.valcrest.Replantor/Replantor.
    static QString installerCopyPath();

private:
    DownloadApp();
    void download();
    // The user's text when the install cannot be replaced by this user.
    static QString installNotWritable();
    void fail(const QString& text);
    // Hands the call to the delegate on the main thread, while it lives.
    void tellDelegate(void (updateDownloadProgressDelegate::*call)());
    void tellProgress(double percentage);

    Dispatch::SerialQueue queue_;
    std::mutex delegateMutex_;
    updateDownloadProgressDelegate* progressDelegate_ = nullptr;
    QPointer<QObject> progressDelegateObject_;
    QPointer<ServerSettingWindowController> serverSettings_;
    DownloadProgressSteps steps_;
};
