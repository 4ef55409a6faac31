/*
 * Turns SIGTERM and SIGINT into a callback on the application's event loop, through a non-blocking
 * pipe that stays open in quitPipe once install() has made it.
 */
#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int quitPipe[2] = {-1, -1};

void writeQuitByte(int)
{
    // The signal can land between a failed call and its look at errno, so the old value is put
    // back.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(quitPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool QuitSignals::install(std::function<void()> onQuitSignal)
{
    if (quitPipe[0] >= 0 || ::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onQuitSignal = std::move(onQuitSignal)] {
        char bytes[16];
        // Empties the pipe, so several signals that came before the loop woke give one call.
        while (::read(quitPipe[0], bytes, sizeof bytes) > 0) {
        }
        onQuitSignal();
    });
    struct sigaction action = {};
    action.sa_handler = writeQuitByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}
