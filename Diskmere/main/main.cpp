// Diskmere, the disk service: one instance per user session, started by Dorvane (its one argument, the
// parent's process id, is not read). Every way to end leads to AppDelegate::terminate on the main loop:
// SIGTERM and SIGINT arrive through a pipe that the main loop watches, the D-Bus Quit method through the
// claimed bus name.
#include "Diskmere/AppDelegate.h"
#include "Diskmere/ClearCacheNotice.h"
#include "platform/Log.h"
#include "platform/PlatformNotices.h"
#include "platform/RunningApplication.h"
#include "service_windows/FSWebPageWindow.h"
#include "service_windows/FadingClearCacheNotice.h"
#include "service_windows/TransferWindows.h"
#include "session/AlertPresenter.h"
#include "session/ui/ClientPictures.h"
#include "session/ui/MessageBoxAlertPresenter.h"
#include "upload/DVFileUploader.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QMessageBox>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onQuitSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

bool installQuitSignals()
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

// Says why the service does not start, on standard error (a user starting it by hand sees it there,
// also without a system log) and in the log.
int refuseToStart(const QString& reason)
{
    Log::write(QStringLiteral("ERROR: Diskmere cannot start: %1").arg(reason));
    if (!Log::writesToStandardError())
        std::fprintf(stderr, "Diskmere cannot start: %s\n", reason.toLocal8Bit().constData());
    return 1;
}

// The display variable the chosen platform plug-in needs and does not find, or an empty string. Asked
// before the application object exists: without a display Qt would abort with its own advice.
QString missingDisplay()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    const bool hasX = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool hasWayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (platform.isEmpty())
        return hasX || hasWayland ? QString() : QStringLiteral("no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
    if (platform.startsWith(QLatin1String("xcb")) && !hasX)
        return QStringLiteral("no display: DISPLAY is not set (QT_QPA_PLATFORM is %1)").arg(platform);
    if (platform.startsWith(QLatin1String("wayland")) && !hasWayland && !(platform.contains(QLatin1String("xcb")) && hasX))
        return QStringLiteral("no display: WAYLAND_DISPLAY is not set (QT_QPA_PLATFORM is %1)").arg(platform);
    return {};
}

} // namespace

int main(int argc, char* argv[])
{
    // The volume's serving threads and the download threads come and go by the dozen; an allocator arena
    // of its own for each would keep the memory each one freed. A few arenas serve them all.
    mallopt(M_ARENA_MAX, 4);
    Log::setProgramName(QStringLiteral("Diskmere"));
    PlatformNotices::silenceMissingFeatureNotices();
    if (const QString missing = missingDisplay(); !missing.isEmpty())
        return refuseToStart(missing);
    // The web-page windows' web view shares GL contexts with the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // The user knows the product, not the service's own name: its alerts and windows say "Dorvane".
    QApplication::setApplicationDisplayName(QStringLiteral("Dorvane"));
    QApplication::setDesktopFileName(QStringLiteral("dorvane"));
    QApplication::setWindowIcon(ClientPictures::applicationIcon());
    QApplication::setQuitOnLastWindowClosed(false);
    if (!QDBusConnection::sessionBus().isConnected())
        return refuseToStart(QStringLiteral("no session bus: %1").arg(QDBusConnection::sessionBus().lastError().message()));

    MessageBoxAlertPresenter presenter;
    AlertPresenter::install(&presenter);
    FadingClearCacheNotice notice;
    ClearCacheNotice::install(&notice);
    // Files saved into the volume are sent by the volume upload driver.
    DVFileUploader::installAsEngine();
    // The transfer window answers the window requests and the engine's progress messages.
    TransferWindows::install();
    // The share, preview and favourites commands open the web-page windows.
    FSWebPageWindow::install();

    AppDelegate delegate;
    QString error;
    if (!RunningApplication::claim(DiskmereBundleIdentifier, [&delegate] { delegate.terminate(); }, {}, &error)) {
        Log::write(QStringLiteral("NOTE: Diskmere does not start: %1").arg(error));
        AlertPresenter::install(nullptr);
        return 0;
    }
    if (!installQuitSignals()) {
        Log::write(QStringLiteral("ERROR: the quit signals cannot be handled"));
        AlertPresenter::install(nullptr);
        return 1;
    }
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &delegate, [&delegate] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        delegate.terminate();
    });

    delegate.applicationDidFinishLaunching();
    const int status = delegate.hasTerminated() ? 0 : application.exec();
    TransferWindows::uninstall();
    DVWebPageWindow::install({});
    AlertPresenter::install(nullptr);
    if (!delegate.startFailure().isEmpty())
        return refuseToStart(delegate.startFailure());
    return status;
}
