// Diskmere, the disk service: one instance per user session, started by Dorvane (its one argument, the
// parent's process id, is not read). Every way to end leads to AppDelegate::terminate on the main loop:
// SIGTERM and SIGINT arrive through a pipe that the main loop watches, the D-Bus Quit method through the
// claimed bus name.
#include "Diskmere/AppDelegate.h"
#include "Diskmere/ClearCacheNotice.h"
#include "platform/Log.h"
#include "platform/RunningApplication.h"
#include "service_windows/FadingClearCacheNotice.h"
#include "session/AlertPresenter.h"
#include "session/ui/MessageBoxAlertPresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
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

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Log::setProgramName(QStringLiteral("Diskmere"));

    MessageBoxAlertPresenter presenter;
    AlertPresenter::install(&presenter);
    FadingClearCacheNotice notice;
    ClearCacheNotice::install(&notice);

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
    AlertPresenter::install(nullptr);
    return status;
}
