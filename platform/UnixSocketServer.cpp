/*
 * Serves clients of the same user on a Unix socket file, with one accepting thread and one reading
 * thread per client. listen() prepares the file and starts acceptLoop(), which passes each new
 * descriptor to admit(); admit() starts serve(), which turns reads into delegate calls until the
 * client leaves or the server stops. send() writes on the caller's thread. The state shared by
 * these threads lies in Private under one mutex, while each connection has its own sendMutex for
 * its descriptor. stop() takes the threads out of that state, raises the wake signal, joins them
 * and then removes the file.
 */
#include "platform/UnixSocketServer.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/UnixSocketIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace UnixSocketIO;

void UnixSocketServerDelegate::socketServerDidAcceptClient(UnixSocketServer&, const QString&) {}
void UnixSocketServerDelegate::socketServerClientDidDisconnect(UnixSocketServer&, const QString&) {}

namespace {

// One admitted client. The table, the reading thread and a send() in progress share it, so it can
// outlive its entry in the table.
struct Connection {
    QString id;
    // Read by the connection's own thread without a lock; written to (and closed, by that thread as it
    // ends) under sendMutex, so a send never uses a descriptor number that has been closed and reused.
    int fd = -1;
    std::mutex sendMutex;
    std::thread thread;
};

} // namespace

// Each thread holds a shared reference to this state, so it remains for a thread that
// joinOrLetEnd() had to detach because stop() was called from it. The delegate and owner pointers
// are plain and keep nothing alive.
struct UnixSocketServer::Private : std::enable_shared_from_this<UnixSocketServer::Private> {
    QString path;
    UnixSocketServerDelegate* delegate = nullptr;
    UnixSocketServer* owner = nullptr;
    WakeSignal wake;

    std::mutex mutex; // guards everything below
    bool listening = false;
    // Never set back to false: a stopped server stays stopped.
    bool stopped = false;
    int listenFd = -1;
    // True while there is a socket file for this server to remove; fileDevice and fileInode tell
    // that file from a later one at the same path.
    bool madeFile = false;
    dev_t fileDevice = 0;
    ino_t fileInode = 0;
    std::thread acceptThread;
    std::map<QString, std::shared_ptr<Connection>> connections;
    std::vector<std::thread> finishedThreads; // of clients that left; joined by the accept loop or stop()

    bool prepareFolder(QString* error) const;
    bool clearStaleSocket(const sockaddr_un& address, socklen_t length, QString* error) const;
    void acceptLoop();
    void admit(int fd);
    void serve(const std::shared_ptr<Connection>& connection);
    void joinFinishedThreads();
    void removeSocketFile();
};

// Only the runtime directory is made when needed; another folder must exist already. The
// comparison is of cleaned text, so "/a/./b" equals "/a/b", but symbolic links are not resolved.
bool UnixSocketServer::Private::prepareFolder(QString* error) const
{
    const QString folder = QFileInfo(path).absolutePath();
    if (QDir::cleanPath(folder) == QDir::cleanPath(Paths::runtimeDirectory())) {
        if (!Paths::ensureRuntimeDirectory()) {
            setError(error, QStringLiteral("the socket folder %1 cannot be made, or is not the user's own").arg(folder));
            return false;
        }
        return true;
    }
    if (!QFileInfo(folder).isDir()) {
        setError(error, QStringLiteral("the socket folder %1 does not exist").arg(folder));
        return false;
    }
    return true;
}

// True means that nothing is left at the path and bind() may make its file there. In doubt the
// file stays and listen() fails.
bool UnixSocketServer::Private::clearStaleSocket(const sockaddr_un& address, socklen_t length, QString* error) const
{
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link is judged as a link, even one that leads
    // to a socket, and is refused below.
    if (::lstat(address.sun_path, &info) != 0) {
        if (errno == ENOENT)
            return true;
        setError(error, QStringLiteral("cannot examine %1: %2").arg(path, errorText(errno)));
        return false;
    }
    if (!S_ISSOCK(info.st_mode)) {
        setError(error, QStringLiteral("%1 exists and is not a socket; it is left alone").arg(path));
        return false;
    }
    // A socket file alone says nothing about its server: ask it. A live one answers (or, with its queue
    // full, makes us wait); the file of a server that has gone refuses the connection.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) {
        setError(error, QStringLiteral("cannot make a socket: %1").arg(errorText(errno)));
        return false;
    }
    const int answer = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), length);
    // Kept before close(), which may change errno.
    const int connectError = errno;
    ::close(probe);
    if (answer == 0 || connectError == EAGAIN || connectError == EINPROGRESS) {
        setError(error, QStringLiteral("another server is listening on %1").arg(path));
        return false;
    }
    if (connectError != ECONNREFUSED) {
        setError(error, QStringLiteral("cannot tell whether a server listens on %1: %2").arg(path, errorText(connectError)));
        return false;
    }
    // ENOENT is fine: somebody else removed the file first, and the path is free all the same.
    if (::unlink(address.sun_path) != 0 && errno != ENOENT) {
        setError(error, QStringLiteral("cannot remove the stale socket %1: %2").arg(path, errorText(errno)));
        return false;
    }
    return true;
}

void UnixSocketServer::Private::acceptLoop()
{
    pthread_setname_np(pthread_self(), "socket-accept");
    for (;;) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wake.fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            Log::write(QStringLiteral("ERROR:socket %1 stopped accepting: %2").arg(path, errorText(errno)));
            return;
        }
        if (fds[1].revents != 0)
            return;
        // Threads of clients that left are collected only when poll returns, usually for the next
        // client, so a few ended ones may wait here until then or until stop().
        joinFinishedThreads();
        if (fds[0].revents == 0)
            continue;
        // Non-blocking is a must for the client socket: sendAll() counts on EAGAIN to reach its
        // timed wait, and a blocking send could hold the caller past the limit.
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            admit(fd);
            continue;
        }
        // The waiting client has gone, or a signal came; the listening socket is still good, so go
        // back to poll.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED)
            continue;
        // Out of descriptors or memory: the pending connection stays queued and poll would report it at
        // once again; pause a little (still woken by stop) instead of spinning.
        Log::write(QStringLiteral("ERROR:socket %1 cannot accept a client: %2").arg(path, errorText(errno)));
        pollfd wakeOnly = {wake.fd(), POLLIN, 0};
        ::poll(&wakeOnly, 1, 100);
    }
}

// Owns fd from here on: it is closed on every refusal, or handed to a Connection whose reading
// thread closes it.
void UnixSocketServer::Private::admit(int fd)
{
    ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        Log::write(QStringLiteral("WARRING:socket %1 refused a client whose user is unknown: %2").arg(path, errorText(errno)));
        ::close(fd);
        return;
    }
    // The kernel supplies these credentials, so the client cannot state another user in its data.
    if (peer.uid != ::geteuid()) {
        Log::write(QStringLiteral("WARRING:socket %1 refused a client of user %2 (process %3): only user %4 is served")
                       .arg(path)
                       .arg(peer.uid)
                       .arg(peer.pid)
                       .arg(::geteuid()));
        ::close(fd);
        return;
    }
    auto connection = std::make_shared<Connection>();
    connection->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    connection->fd = fd;
    std::lock_guard lock(mutex);
    // stop() may have run since the accept. It has then emptied the table already, and a thread
    // started now would be joined by nobody.
    if (stopped) {
        ::close(fd);
        return;
    }
    try {
        // Made under the lock, so the thread cannot finish and hand its std::thread on before it is stored.
        connection->thread = std::thread([self = shared_from_this(), connection] { self->serve(connection); });
    } catch (const std::system_error& failure) {
        Log::write(QStringLiteral("ERROR:socket %1 cannot start a reading thread: %2")
                       .arg(path, QString::fromUtf8(failure.what())));
        ::close(fd);
        return;
    }
    connections.emplace(connection->id, connection);
}

// Runs the whole life of one client on its own thread, so the delegate hears of that client in
// order: accept, data, disconnect. Calls about different clients come from different threads and
// may overlap.
void UnixSocketServer::Private::serve(const std::shared_ptr<Connection>& connection)
{
    pthread_setname_np(pthread_self(), "socket-client");
    const QString& id = connection->id;
    // The delegate may answer from inside this call: send() needs the mutex that admit() holds
    // until the connection is in the table, so it finds the client.
    callGuarded("accept", [&] { delegate->socketServerDidAcceptClient(*owner, id); });
    QByteArray fragment;
    ReadResult result;
    while ((result = readFragment(connection->fd, wake.fd(), fragment)) == ReadResult::Data)
        callGuarded("data", [&] { delegate->socketServerDidReceiveData(*owner, fragment, id); });
    {
        // Waits for a send in progress before closing. A sender that fetched the connection
        // earlier then finds -1 and gives up.
        std::lock_guard sendLock(connection->sendMutex);
        ::close(connection->fd);
        connection->fd = -1;
    }
    if (result == ReadResult::Woken)
        return; // stopped: stop() holds this connection and waits for the thread; stops are not reported
    bool report = false;
    {
        // The lock covers only the look at stopped. The delegate call below runs without it,
        // because a delegate that calls send() or stop() would otherwise lock the same mutex
        // twice.
        std::lock_guard lock(mutex);
        report = !stopped;
    }
    if (report)
        callGuarded("disconnect", [&] { delegate->socketServerClientDidDisconnect(*owner, id); });
    // The connection stays in the table until this one step, so its thread always has exactly one owner:
    // the table (which stop() takes over whole) or finishedThreads (which the accept loop and stop() join).
    std::lock_guard lock(mutex);
    // Asked again because stop() may have run during the disconnect call; it then has the
    // std::thread in its own map, and moving it here would disturb the join.
    if (!stopped) {
        finishedThreads.push_back(std::move(connection->thread));
        connections.erase(id);
    }
}

void UnixSocketServer::Private::joinFinishedThreads()
{
    // Swapped out under the lock and joined outside it, so senders and leaving clients need not
    // wait for the joins.
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex);
        threads.swap(finishedThreads);
    }
    for (std::thread& thread : threads)
        joinOrLetEnd(thread);
}

// Called with the mutex held, by listen() when its thread cannot start and by stop() at the end.
// Clearing madeFile first makes a second call do nothing.
void UnixSocketServer::Private::removeSocketFile()
{
    if (!madeFile)
        return;
    madeFile = false;
    // Only our own file: after a replacement by a newer server the path names that server's socket.
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info {};
    // Both numbers must match, since an inode number is unique only within one device.
    if (::lstat(encoded.constData(), &info) == 0 && info.st_dev == fileDevice && info.st_ino == fileInode)
        ::unlink(encoded.constData());
}

UnixSocketServer::UnixSocketServer(const QString& path, UnixSocketServerDelegate* delegate)
    : d(std::make_shared<Private>())
{
    d->path = path;
    d->delegate = delegate;
    d->owner = this;
}

UnixSocketServer::~UnixSocketServer() { stop(); }

QString UnixSocketServer::path() const { return d->path; }

// Holds the mutex for the whole set-up, so two calls cannot both bind and stop() waits for the
// outcome. A failed attempt sets neither listening nor stopped, so the same object may try again.
bool UnixSocketServer::listen(int backlog, QString* error)
{
    std::lock_guard lock(d->mutex);
    // A stopped server cannot listen again, because its wake signal stays raised and a new accept
    // loop would end at its first poll.
    if (d->stopped || d->listening) {
        setError(error, d->stopped ? QStringLiteral("the server was stopped") : QStringLiteral("the server listens already"));
        return false;
    }
    if (!d->delegate || backlog <= 0 || !d->wake.isValid()) {
        setError(error, !d->delegate ? QStringLiteral("no delegate")
                        : backlog <= 0 ? QStringLiteral("the backlog must be positive")
                                       : QStringLiteral("cannot make the wake-up signal: %1").arg(errorText(errno)));
        return false;
    }
    if (!QDir::isAbsolutePath(d->path)) {
        setError(error, QStringLiteral("the socket path must be absolute: %1").arg(d->path));
        return false;
    }
    sockaddr_un address {};
    socklen_t length = 0;
    // The order counts: the stale check works on the path inside address, and the folder must be
    // there before the file is examined.
    if (!makeAddress(d->path, address, length, error) || !d->prepareFolder(error)
        || !d->clearStaleSocket(address, length, error))
        return false;

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        setError(error, QStringLiteral("cannot make a socket: %1").arg(errorText(errno)));
        return false;
    }
    // The path was free a moment ago, but another process can bind it between the check and this
    // call; bind then fails with EADDRINUSE instead of replacing that file.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int bindError = errno;
        ::close(fd);
        setError(error, bindError == EADDRINUSE ? QStringLiteral("another server took %1 meanwhile").arg(d->path)
                                                : QStringLiteral("cannot bind %1: %2").arg(d->path, errorText(bindError)));
        return false;
    }
    // The file appears with the umask's mode; no peer can connect before listen(), so tightening it here
    // leaves no window.
    struct stat info {};
    // lstat notes the identity of the file that bind has just made, which removeSocketFile()
    // compares later.
    if (::chmod(address.sun_path, 0600) != 0 || ::lstat(address.sun_path, &info) != 0 || ::listen(fd, backlog) != 0) {
        // The cleanup calls below may change errno, so the reason is kept first.
        const int setupError = errno;
        ::unlink(address.sun_path);
        ::close(fd);
        setError(error, QStringLiteral("cannot listen on %1: %2").arg(d->path, errorText(setupError)));
        return false;
    }
    // Filled in before the thread starts, because acceptLoop() reads listenFd without the lock.
    d->listenFd = fd;
    d->madeFile = true;
    d->fileDevice = info.st_dev;
    d->fileInode = info.st_ino;
    try {
        d->acceptThread = std::thread([self = d] { self->acceptLoop(); });
    } catch (const std::system_error& failure) {
        // Undoes the steps above, so that a later attempt starts without a file or descriptor of
        // this one.
        d->removeSocketFile();
        ::close(fd);
        d->listenFd = -1;
        setError(error, QStringLiteral("cannot start the accepting thread: %1").arg(QString::fromUtf8(failure.what())));
        return false;
    }
    d->listening = true;
    return true;
}

bool UnixSocketServer::isListening() const
{
    std::lock_guard lock(d->mutex);
    return d->listening;
}

// Takes the two locks one after the other: the mutex just to find the client, then that client's
// sendMutex for the write. A slow client therefore delays only the senders to itself, for up to
// 5000 ms per stall, and blocks to one client never mix.
bool UnixSocketServer::send(const QString& clientID, const QByteArray& data, QString* error)
{
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard lock(d->mutex);
        if (d->stopped) {
            setError(error, QStringLiteral("the server is stopped"));
            return false;
        }
        const auto found = d->connections.find(clientID);
        if (found == d->connections.end()) {
            setError(error, QStringLiteral("no client %1").arg(clientID));
            return false;
        }
        connection = found->second;
    }
    std::lock_guard sendLock(connection->sendMutex);
    // The client may have left between the lookup and this lock; the shared pointer kept the
    // Connection, but its descriptor is closed.
    if (connection->fd < 0) {
        setError(error, QStringLiteral("client %1 has disconnected").arg(clientID));
        return false;
    }
    if (!sendAll(connection->fd, data, d->wake.fd(), kSendTimeoutMs, error)) {
        // Its reading thread sees the end of the stream and reports the disconnect.
        ::shutdown(connection->fd, SHUT_RDWR);
        return false;
    }
    return true;
}

// Only the first call does the work; a later one returns at once, even while the first is still
// joining. From inside a delegate call, the calling thread is detached instead of joined and ends
// after the call returns.
void UnixSocketServer::stop()
{
    std::thread acceptThread;
    std::map<QString, std::shared_ptr<Connection>> connections;
    std::vector<std::thread> finishedThreads;
    {
        std::lock_guard lock(d->mutex);
        if (d->stopped)
            return;
        d->stopped = true;
        d->listening = false;
        // The threads are moved out under the lock but joined after its release, because serve()
        // needs the mutex on its way out and a join under the lock could wait for ever.
        acceptThread = std::move(d->acceptThread);
        connections.swap(d->connections);
        finishedThreads.swap(d->finishedThreads);
    }
    // Ends the waits of the accept loop, of the reading threads and of a sendAll() that waits for
    // room.
    d->wake.raise();
    joinOrLetEnd(acceptThread);
    for (auto& entry : connections)
        joinOrLetEnd(entry.second->thread);
    for (std::thread& thread : finishedThreads)
        joinOrLetEnd(thread);

    std::lock_guard lock(d->mutex);
    // The accept loop has ended by now, so it cannot poll a descriptor number that was closed and
    // given out again.
    if (d->listenFd >= 0) {
        ::close(d->listenFd);
        d->listenFd = -1;
    }
    d->removeSocketFile();
}
