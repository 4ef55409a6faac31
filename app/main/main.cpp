// Dorvane, the client application: one instance per user session. A second start hands its arguments
// (a "dorvane:" link, "--service TEXT", or nothing for a reopen) to the running one over the bus and
// ends with status 0. Every way to end leads to AppDelegate::terminate: the bus's Quit method, SIGTERM
// and SIGINT, the menu's quit and the FUSE check.
#include "app/AppDelegate.h"
#include "app/AppNotifications.h"
#include "platform/Log.h"
#include "platform/PlatformNotices.h"
#include "platform/QuitSignals.h"
#include "platform/RunningApplication.h"
#include "session/AlertPresenter.h"
#include "session/ui/ClientPictures.h"
#include "session/ui/MessageBoxAlertPresenter.h"

#include <QMessageBox>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>

#include <cstdio>

namespace {

int refuseToStart(const QString& reason)
{
    Log::write(QStringLiteral("ERROR: Dorvane cannot start: %1").arg(reason));
    if (!Log::writesToStandardError())
        std::fprintf(stderr, "Dorvane cannot start: %s\n", reason.toLocal8Bit().constData());
    return 1;
}

// Without a display Qt would end the program with its own advice; say it plainly instead.
bool displayReachable()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platform.startsWith(QLatin1String("offscreen")) || platform.startsWith(QLatin1String("minimal")))
        return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char* argv[])
{
    Log::setProgramName(QStringLiteral("Dorvane"));
    PlatformNotices::silenceMissingFeatureNotices();
    if (!displayReachable())
        return refuseToStart(QStringLiteral("no display: neither DISPLAY nor WAYLAND_DISPLAY is set"));
    // The web view of the ticket sign-in shares its GL contexts with the rest of the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dorvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Dorvane"));
    QApplication::setDesktopFileName(QStringLiteral("dorvane"));
    QApplication::setWindowIcon(ClientPictures::applicationIcon());
    QApplication::setApplicationVersion(QStringLiteral(DORVANE_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    if (!QDBusConnection::sessionBus().isConnected())
        return refuseToStart(QStringLiteral("no session bus: %1").arg(QDBusConnection::sessionBus().lastError().message()));
    const QStringList arguments = application.arguments().mid(1);

    // A running instance takes this start's arguments; this process ends.
    if (RunningApplication::isRunning(DorvaneBusName)) {
        RunningApplication::handOver(DorvaneBusName, arguments);
        return 0;
    }
    MessageBoxAlertPresenter presenter;
    AlertPresenter::install(&presenter);
    AppDelegate delegate;
    QObject::connect(&delegate, &AppDelegate::didTerminate, &application, [] { QCoreApplication::exit(0); },
                     Qt::QueuedConnection);
    QString error;
    if (!RunningApplication::claim(DorvaneBusName, [&delegate] { delegate.terminate(); },
                                   [&delegate](const QStringList& handed) { delegate.handOver(handed); }, &error)) {
        AlertPresenter::install(nullptr);
        // Another start took the name first: it gets the arguments.
        if (RunningApplication::handOver(DorvaneBusName, arguments))
            return 0;
        return refuseToStart(error);
    }
    if (!QuitSignals::install([&delegate] { delegate.terminate(); })) {
        AlertPresenter::install(nullptr);
        return refuseToStart(QStringLiteral("the quit signals cannot be handled"));
    }
    delegate.applicationDidFinishLaunching(arguments);
    const int status = delegate.hasTerminated() ? 0 : application.exec();
    AlertPresenter::install(nullptr);
    return status;
}
