#include "platform/UnixSocketClient.h"

#include "platform/Dispatch.h"
#include "platform/UnixSocketIO.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <system_error>
#include <thread>
#include <unistd.h>

using namespace UnixSocketIO;

void UnixSocketClientDelegate::socketClientDidDisconnect(UnixSocketClient&) {}

namespace {

// One connection; a client makes a new one for every connect(). Writes queued for a connection that has
// been replaced meanwhile fail instead of going out on the new one.
struct Connection {
    // Read by the reading thread without a lock; written to, and closed by that thread as it ends, under
    // sendMutex, so a write never uses a descriptor number that has been closed and reused.
    int fd = -1;
    std::mutex sendMutex;
    std::atomic<bool> open {true};
    WakeSignal wake;
    std::thread thread;
};

bool sendOn(const std::shared_ptr<Connection>& connection, const QByteArray& data, QString* error)
{
    if (!connection) {
        setError(error, QStringLiteral("not connected"));
        return false;
    }
    std::lock_guard sendLock(connection->sendMutex);
    if (connection->fd < 0) {
        setError(error, QStringLiteral("not connected"));
        return false;
    }
    if (!sendAll(connection->fd, data, connection->wake.fd(), kSendTimeoutMs, error)) {
        // The reading thread sees the end of the stream and reports the disconnect.
        ::shutdown(connection->fd, SHUT_RDWR);
        return false;
    }
    return true;
}

int connectWithin(const sockaddr_un& address, socklen_t length, int timeoutMs, int& failure)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        failure = errno;
        return -1;
    }
    // A blocking connect to a Unix socket waits only while the server's queue is full, and for at most
    // the send time-out.
    timeval limit {};
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_usec = (timeoutMs % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int answer;
    do
        answer = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    while (answer != 0 && errno == EINTR);
    if (answer != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        failure = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

struct UnixSocketClient::Private {
    QString path;
    UnixSocketClientDelegate* delegate = nullptr;
    UnixSocketClient* owner = nullptr;
    mutable std::mutex mutex; // guards current
    std::shared_ptr<Connection> current;

    void read(const std::shared_ptr<Connection>& connection);
    std::shared_ptr<Connection> currentConnection() const
    {
        std::lock_guard lock(mutex);
        return current;
    }
};

void UnixSocketClient::Private::read(const std::shared_ptr<Connection>& connection)
{
    pthread_setname_np(pthread_self(), "socket-reader");
    QByteArray fragment;
    ReadResult result;
    while ((result = readFragment(connection->fd, connection->wake.fd(), fragment)) == ReadResult::Data) {
        if (delegate)
            callGuarded("data", [&] { delegate->socketClientDidReceiveData(*owner, fragment); });
    }
    {
        std::lock_guard sendLock(connection->sendMutex);
        ::close(connection->fd);
        connection->fd = -1;
        connection->open = false;
    }
    if (result == ReadResult::Closed && delegate)
        callGuarded("disconnect", [&] { delegate->socketClientDidDisconnect(*owner); });
}

UnixSocketClient::UnixSocketClient(const QString& path, UnixSocketClientDelegate* delegate)
    : d(std::make_shared<Private>()), writeQueue_(std::make_unique<Dispatch::SerialQueue>(QStringLiteral("socket-writer")))
{
    d->path = path;
    d->delegate = delegate;
    d->owner = this;
}

UnixSocketClient::~UnixSocketClient()
{
    writeQueue_.reset(); // finishes the queued writes
    close();
}

QString UnixSocketClient::path() const { return d->path; }

bool UnixSocketClient::connect(int timeoutMs, QString* error)
{
    std::shared_ptr<Connection> previous;
    {
        std::lock_guard lock(d->mutex);
        if (d->current && d->current->open) {
            setError(error, QStringLiteral("connected already"));
            return false;
        }
        previous = std::move(d->current);
    }
    if (previous)
        joinOrLetEnd(previous->thread); // the reading thread of a connection that has ended

    sockaddr_un address {};
    socklen_t length = 0;
    if (!makeAddress(d->path, address, length, error))
        return false;
    auto connection = std::make_shared<Connection>();
    if (!connection->wake.isValid()) {
        setError(error, QStringLiteral("cannot make the wake-up signal: %1").arg(errorText(errno)));
        return false;
    }
    int failure = 0;
    connection->fd = connectWithin(address, length, timeoutMs > 0 ? timeoutMs : 1, failure);
    if (connection->fd < 0) {
        switch (failure) {
        case ENOENT:
            setError(error, QStringLiteral("no socket at %1").arg(d->path));
            break;
        case ECONNREFUSED:
            setError(error, QStringLiteral("nobody listens on %1").arg(d->path));
            break;
        case EAGAIN:
        case EINPROGRESS:
        case ETIMEDOUT:
            setError(error, QStringLiteral("the server on %1 did not take the connection within %2 ms").arg(d->path).arg(timeoutMs));
            break;
        default:
            setError(error, QStringLiteral("cannot connect to %1: %2").arg(d->path, errorText(failure)));
        }
        return false;
    }

    std::lock_guard lock(d->mutex);
    if (d->current) { // another thread connected meanwhile
        ::close(connection->fd);
        setError(error, QStringLiteral("connected already"));
        return false;
    }
    try {
        // Started under the lock: close() finds the thread stored before it can ask for it.
        connection->thread = std::thread([self = d, connection] { self->read(connection); });
    } catch (const std::system_error& failureToStart) {
        ::close(connection->fd);
        setError(error, QStringLiteral("cannot start the reading thread: %1").arg(QString::fromUtf8(failureToStart.what())));
        return false;
    }
    d->current = std::move(connection);
    return true;
}

bool UnixSocketClient::isConnected() const
{
    const std::shared_ptr<Connection> connection = d->currentConnection();
    return connection && connection->open;
}

bool UnixSocketClient::send(const QByteArray& data, QString* error)
{
    return sendOn(d->currentConnection(), data, error);
}

void UnixSocketClient::sendAsync(const QByteArray& data, std::function<void(bool sent)> completion)
{
    // The connection is chosen now: a block queued before a close() never reaches a later connection.
    std::weak_ptr<Connection> connection = d->currentConnection();
    auto write = [connection, data, completion = std::move(completion)] {
        const bool sent = sendOn(connection.lock(), data, nullptr);
        if (completion)
            callGuarded("write completion", [&] { completion(sent); });
    };
    if (writeQueue_)
        writeQueue_->async(std::move(write));
}

void UnixSocketClient::close()
{
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard lock(d->mutex);
        connection = std::move(d->current);
    }
    if (!connection)
        return;
    connection->wake.raise(); // also ends a write waiting for room
    joinOrLetEnd(connection->thread);
}
