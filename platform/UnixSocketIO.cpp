/*
 * Carries bytes over non-blocking Unix sockets, with waits that another thread can end.
 * readFragment() and sendAll() poll the socket together with the descriptor of a WakeSignal, so
 * one raise() gets a reader and a stalled writer out of their waits. Neither closes the socket:
 * they report the outcome, and the descriptor stays the caller's to close. The remaining helpers
 * build addresses, fill optional error texts, contain exceptions from callbacks and finish
 * threads.
 */
#include "platform/UnixSocketIO.h"

#include "platform/Log.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace UnixSocketIO {

bool makeAddress(const QString& path, sockaddr_un& address, socklen_t& length, QString* error)
{
    const QByteArray encoded = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (encoded.isEmpty()) {
        if (error)
            *error = QStringLiteral("no socket path");
        return false;
    }
    // The terminating zero needs a byte too: with a sun_path of 108 bytes, a path of 107 encoded
    // bytes passes and one of 108 is refused. Encoded bytes count, not characters.
    if (encoded.size() >= static_cast<qsizetype>(sizeof address.sun_path)) {
        if (error)
            *error = QStringLiteral("socket path too long (%1 bytes, at most %2): %3")
                         .arg(encoded.size())
                         .arg(sizeof address.sun_path - 1)
                         .arg(path);
        return false;
    }
    std::memcpy(address.sun_path, encoded.constData(), encoded.size());
    // Counts the family field, the path and its zero: for "/tmp/a" with a two-byte family that is
    // 2 + 6 + 1 = 9.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + encoded.size() + 1);
    return true;
}

// A failed eventfd leaves -1, which isValid() reports and raise() and the destructor skip.
WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void WakeSignal::raise()
{
    // Never read back, so the eventfd stays readable and every poll on it returns at once from now on.
    const uint64_t one = 1;
    if (fd_ >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
    }
}

ReadResult readFragment(int socketFd, int wakeFd, QByteArray& fragment)
{
    char buffer[kMaxFragmentSize];
    for (;;) {
        pollfd fds[2] = {{socketFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return ReadResult::Closed;
        }
        // Looked at before the socket, so a stop wins over bytes that still wait; those are not
        // delivered.
        if (fds[1].revents != 0)
            return ReadResult::Woken;
        if (fds[0].revents == 0)
            continue;
        // POLLHUP with bytes still queued: read them first; recv answers 0 once they are all taken.
        const ssize_t received = ::recv(socketFd, buffer, sizeof buffer, 0);
        if (received > 0) {
            fragment = QByteArray(buffer, static_cast<qsizetype>(received));
            return ReadResult::Data;
        }
        // Nothing to read after all, or a signal came: neither says anything about the peer, so
        // wait again.
        if (received < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        return ReadResult::Closed;
    }
}

// Empty data succeeds without touching the socket. The wake signal is looked at only while waiting
// for room, so a write that never stalls completes even after raise().
bool sendAll(int socketFd, const QByteArray& data, int wakeFd, int timeoutMs, QString* error)
{
    using Clock = std::chrono::steady_clock;
    const char* next = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t sent = ::send(socketFd, next, static_cast<size_t>(left), MSG_NOSIGNAL);
        if (sent > 0) {
            next += sent;
            left -= sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (error)
                *error = errorText(errno);
            return false;
        }
        // The peer's buffer is full: wait for room, but not for ever, and not past a stop.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (remaining.count() <= 0) {
                if (error)
                    *error = QStringLiteral("the peer took no data for %1 ms").arg(timeoutMs);
                return false;
            }
            pollfd fds[2] = {{socketFd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
            // Waits only for what is left, so a signal cannot stretch the limit. A poll that times
            // out finds both revents zero and goes round to the check of remaining.
            const int ready = ::poll(fds, 2, static_cast<int>(remaining.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0) {
                if (error)
                    *error = errorText(errno);
                return false;
            }
            if (fds[1].revents != 0) {
                if (error)
                    *error = QStringLiteral("the connection is being closed");
                return false;
            }
            if (fds[0].revents != 0)
                break; // room, or an error that the next send reports
        }
    }
    return true;
}

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

void callGuarded(const char* what, const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& exception) {
        Log::write(QStringLiteral("ERROR:socket callback %1 failed: %2")
                       .arg(QLatin1String(what), QString::fromUtf8(exception.what())));
    } catch (...) {
        Log::write(QStringLiteral("ERROR:socket callback %1 failed").arg(QLatin1String(what)));
    }
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

void joinOrLetEnd(std::thread& thread)
{
    // A std::thread that was never started, or was moved from, has nothing to join, and join()
    // would throw.
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

} // namespace UnixSocketIO
