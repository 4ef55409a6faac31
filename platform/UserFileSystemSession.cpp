#include "platform/UserFileSystemSession.h"

#include "platform/KernelCacheInvalidation.h"
#include "platform/Log.h"
#include "platform/MountTable.h"
#include "platform/UserFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// What libfuse wrote on this thread during the current mount attempt, for the reason of a failure.
thread_local QString fuseMessages;

void logFuseMessage(enum fuse_log_level level, const char* format, va_list arguments)
{
    // Debug messages are neither logged nor kept for an error text.
    if (level == FUSE_LOG_DEBUG)
        return;
    char text[1024];
    // A message longer than 1023 bytes is cut, and the text stays terminated.
    std::vsnprintf(text, sizeof text, format, arguments);
    const QString message = QString::fromLocal8Bit(text).trimmed();
    if (message.isEmpty())
        return;
    // Messages of one attempt are joined by a space, so an error can quote them together.
    fuseMessages += (fuseMessages.isEmpty() ? QString() : QStringLiteral(" ")) + message;
    // Lower levels are more severe: FUSE_LOG_ERR and below count as errors, while a warning
    // becomes a note.
    const bool severe = level <= FUSE_LOG_ERR;
    Log::write((severe ? QStringLiteral("ERROR:") : QStringLiteral("NOTE:"))
               + (message.startsWith(QStringLiteral("fuse:")) ? message : QStringLiteral("fuse: ") + message));
}

void routeFuseMessagesToTheLog()
{
    // The log function is one setting for the whole process, while several sessions may start on
    // different threads.
    static std::once_flag once;
    std::call_once(once, [] { fuse_set_log_func(logFuseMessage); });
}

} // namespace

UserFileSystemSession::UserFileSystemSession(FileSystemDelegate* delegate_, const QString& mountPath_,
                                             const QStringList& options_, UserFileSystem* owner_)
    : delegate(delegate_), mountPath(mountPath_), mountPathBytes(QFile::encodeName(mountPath_)), options(options_),
      owner(owner_), wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

UserFileSystemSession::~UserFileSystemSession()
{
    if (wakeFd >= 0)
        ::close(wakeFd);
}

void UserFileSystemSession::requestStop()
{
    // The flag is set before the write, so a thread woken by the eventfd already finds it true.
    stopping = true;
    const uint64_t one = 1;
    // serveRequests() does not read the counter back, so the eventfd stays readable and wakes each
    // waiting thread in turn. EAGAIN means the counter is full and therefore readable already.
    if (wakeFd >= 0 && ::write(wakeFd, &one, sizeof one) < 0 && errno != EAGAIN)
        Log::write(QStringLiteral("WARRING:could not wake the volume's thread: %1")
                       .arg(QString::fromLocal8Bit(strerror(errno))));
}

void UserFileSystemSession::postDidMount()
{
    std::lock_guard lock(mutex);
    if (!owner)
        return;
    UserFileSystem* target = owner;
    const QString path = mountPath;
    // The signal is emitted from the event loop of the target's thread, not from this one. With
    // the target as context object, Qt drops the call if the target is destroyed first.
    QMetaObject::invokeMethod(target, [target, path] { emit target->didMount(path); }, Qt::QueuedConnection);
}

void UserFileSystemSession::postMountFailed(const FileSystemError& error)
{
    std::lock_guard lock(mutex);
    if (!owner)
        return;
    UserFileSystem* target = owner;
    const QString path = mountPath;
    QMetaObject::invokeMethod(target, [target, path, error] { emit target->mountFailed(path, error); },
                              Qt::QueuedConnection);
}

void UserFileSystemSession::postDidUnmount()
{
    std::lock_guard lock(mutex);
    // The flag is tested and set under one lock, so repeated calls queue the signal at most once.
    if (unmountReported || !owner)
        return;
    unmountReported = true;
    UserFileSystem* target = owner;
    const QString path = mountPath;
    QMetaObject::invokeMethod(target, [target, path] { emit target->didUnmount(path); }, Qt::QueuedConnection);
}

namespace {

// Compares whole path components without regard to case. With folder "/a/b", "/A/B" and "/a/b/c"
// match, but "/a/bc" does not, since its character at index 4 is "c" and not a slash. A folder
// that ends in a slash, such as "/", needs no further separator.
bool isAtOrBelow(const QString& path, const QString& folder)
{
    return path.compare(folder, Qt::CaseInsensitive) == 0
           || (path.size() > folder.size() && path.startsWith(folder, Qt::CaseInsensitive)
               && (folder.endsWith(QLatin1Char('/')) || path.at(folder.size()) == QLatin1Char('/')));
}

} // namespace

uint64_t UserFileSystemSession::keepOpenFile(FileSystemUserData userData, const QString& path)
{
    std::lock_guard lock(openFilesMutex_);
    const uint64_t handle = nextHandle_++;
    openFiles_.emplace(handle, OpenFile{std::move(userData), path, {}});
    return handle;
}

FileSystemUserData UserFileSystemSession::userDataOf(uint64_t handle)
{
    std::lock_guard lock(openFilesMutex_);
    const auto found = openFiles_.find(handle);
    // An unknown handle gives default user data instead of an error.
    return found == openFiles_.end() ? FileSystemUserData() : found->second.userData;
}

// Removes the entry as it hands the data over, so releaseOpenFiles() will not release that file
// again. A second call with the same handle gets default user data.
FileSystemUserData UserFileSystemSession::takeOpenFile(uint64_t handle)
{
    std::lock_guard lock(openFilesMutex_);
    FileSystemUserData data;
    const auto found = openFiles_.find(handle);
    if (found != openFiles_.end()) {
        data = std::move(found->second.userData);
        openFiles_.erase(found);
    }
    return data;
}

void UserFileSystemSession::followRename(const QString& source, const QString& destination)
{
    // A file that was at the destination has been replaced: it is open without a name now.
    if (source.compare(destination, Qt::CaseInsensitive) != 0)
        forgetRemovedPath(destination);
    // Taken only now because forgetRemovedPath() locks the same mutex itself.
    std::lock_guard lock(openFilesMutex_);
    for (auto& [handle, file] : openFiles_) {
        // Renaming "/a" to "/b" turns "/a/x.txt" into "/b" plus "/x.txt"; for "/a" itself the
        // remainder is empty and the path becomes "/b". Files whose path was cleared stay without
        // a name.
        if (!file.path.isEmpty() && isAtOrBelow(file.path, source))
            file.path = destination + file.path.mid(source.size());
    }
}

void UserFileSystemSession::forgetRemovedPath(const QString& path)
{
    std::lock_guard lock(openFilesMutex_);
    for (auto& [handle, file] : openFiles_) {
        // Only the name goes: the entry and its handle stay usable until the file is taken or
        // released.
        if (file.path.compare(path, Qt::CaseInsensitive) == 0)
            file.path.clear();
    }
}

void UserFileSystemSession::hideOpenFiles(const QString& path, const QString& hiddenPath)
{
    const QString hiddenName = hiddenPath.mid(hiddenPath.lastIndexOf(QLatin1Char('/')) + 1);
    std::lock_guard lock(openFilesMutex_);
    for (auto& [handle, file] : openFiles_) {
        if (file.path.compare(path, Qt::CaseInsensitive) == 0)
            file.hiddenName = hiddenName;
    }
}

FileSystemUserData UserFileSystemSession::openFileWithHiddenName(const QString& hiddenPath)
{
    const QString hiddenName = hiddenPath.mid(hiddenPath.lastIndexOf(QLatin1Char('/')) + 1);
    std::lock_guard lock(openFilesMutex_);
    for (const auto& [handle, file] : openFiles_) {
        if (file.hiddenName == hiddenName)
            return file.userData;
    }
    return {};
}

bool UserFileSystemSession::isHiddenPath(QByteArrayView path)
{
    // libfuse names them ".fuse_hidden" and 16 hexadecimal digits (the node and a counter).
    static constexpr QByteArrayView prefix(".fuse_hidden");
    const QByteArrayView name = path.sliced(path.lastIndexOf('/') + 1);
    if (name.size() != prefix.size() + 16 || !name.startsWith(prefix))
        return false;
    for (const char c : name.sliced(prefix.size())) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

void UserFileSystemSession::releaseOpenFiles()
{
    std::map<uint64_t, OpenFile> left;
    {
        std::lock_guard lock(openFilesMutex_);
        // The map is emptied under the lock, but the delegate is called without it, so a slow
        // delegate does not hold the lock.
        left.swap(openFiles_);
    }
    if (!left.empty())
        Log::write(QStringLiteral("NOTE:the volume at %1 ends with %2 open files; each is released").arg(mountPath).arg(left.size()));
    // The path passed on is empty for a file that was removed or replaced while open.
    for (auto& [handle, file] : left)
        delegate->releaseFileAtPath(file.path, file.userData);
}

bool UserFileSystemSession::prepareMountPoint(FileSystemError* error)
{
    // This comes before the folder checks because a dead FUSE mount makes stat fail: the folder
    // would seem not to exist and could not be made either.
    if (!MountTable::cleanStaleMount(mountPath, MountTable::identityOfMountOptions(options), error))
        return false;
    const QFileInfo folder(mountPath);
    if (folder.exists() && !folder.isDir()) {
        *error = FileSystemError::posix(ENOTDIR, QStringLiteral("%1 is not a folder").arg(mountPath));
        return false;
    }
    if (!folder.exists() && !QDir().mkpath(mountPath)) {
        *error = FileSystemError::posix(EACCES, QStringLiteral("could not make the folder %1").arg(mountPath));
        return false;
    }
    return true;
}

// Returns the mounted handle, which run() later destroys, or null with the error set and nothing
// left to free.
struct fuse* UserFileSystemSession::createAndMount(FileSystemError* error)
{
    // The fixed options come first; the caller's name options after them.
    QStringList all{QStringLiteral("default_permissions"), QStringLiteral("auto_unmount")};
    all += options;
    const QByteArray joined = all.join(QLatin1Char(',')).toUtf8();

    fuse_args arguments = FUSE_ARGS_INIT(0, nullptr);
    // The first argument takes the place of a program name; options start after it.
    fuse_opt_add_arg(&arguments, "dorvane");
    fuse_opt_add_arg(&arguments, "-o");
    fuse_opt_add_arg(&arguments, joined.constData());
    // Drops text from an earlier attempt on this thread, which would otherwise appear in this
    // one's error.
    fuseMessages.clear();
    const fuse_operations& operations = userFileSystemOperations();
    struct fuse* made = fuse_new(&arguments, &operations, sizeof operations, this);
    fuse_opt_free_args(&arguments);
    if (!made) {
        *error = FileSystemError::posix(
            EINVAL, fuseMessages.isEmpty() ? QStringLiteral("the FUSE file system could not be made") : fuseMessages);
        return nullptr;
    }
    if (fuse_mount(made, mountPathBytes.constData()) != 0) {
        *error = FileSystemError::posix(
            EIO, fuseMessages.isEmpty() ? QStringLiteral("the volume could not be mounted") : fuseMessages);
        fuse_destroy(made);
        return nullptr;
    }
    return made;
}

namespace {
thread_local bool servingThread = false;
thread_local uint32_t requestOpcode = 0;

// The operation code of a request read into memory (a request spliced from the device is not): the
// kernel's request header begins with the request's length and its operation code, 32 bits each.
uint32_t opcodeOf(const fuse_buf& buffer)
{
    uint32_t opcode = 0;
    if ((buffer.flags & FUSE_BUF_IS_FD) || !buffer.mem || buffer.size < 2 * sizeof(uint32_t))
        return 0;
    std::memcpy(&opcode, static_cast<const char*>(buffer.mem) + sizeof(uint32_t), sizeof opcode);
    return opcode;
}
} // namespace

bool UserFileSystemSession::isServingThread()
{
    // True once this thread has entered serveRequests(). The flag is not reset, so it stays true
    // for the thread of run() during teardown.
    return servingThread;
}

uint32_t UserFileSystemSession::currentRequestOpcode()
{
    return requestOpcode;
}

void UserFileSystemSession::serve(struct fuse_session* session)
{
    // Several threads take requests from the device, each as fuse_loop does but also waking for a stop:
    // a blocking read of the device would not return while programs keep files of a detached volume open.
    const int device = fuse_session_fd(session);
    ::fcntl(device, F_SETFL, ::fcntl(device, F_GETFL) | O_NONBLOCK);
    // Counted before the call, since serveRequests() expects its own thread to be among the idle
    // ones and subtracts it on leaving.
    ++idleThreads_;
    serveRequests(session);
    // One thread's end (a stop, an unmount) ends them all.
    requestStop();
    std::vector<std::thread> others;
    {
        std::lock_guard lock(threadsMutex_);
        // stopping is already set, so startServingThread() adds no thread after this swap. The
        // joins then run without the lock, which a finishing thread may still need.
        others.swap(threads_);
    }
    for (std::thread& thread : others)
        thread.join();
}

void UserFileSystemSession::startServingThread(struct fuse_session* session)
{
    std::lock_guard lock(threadsMutex_);
    // The extra one is the thread of run(), which serves too but is not in the list.
    if (stopping || int(threads_.size()) + 1 >= kMaxServingThreads)
        return;
    // Counted before the thread runs, so that another thread turning busy meanwhile does not start
    // one more than needed.
    ++idleThreads_;
    threads_.emplace_back([this, session] { serveRequests(session); });
}

namespace {

// Each serving thread waits on an epoll set of its own: the device as an exclusive wake-up source, so a
// request wakes one idle thread and not all of them, and the stop's event for every thread. Threads
// wait side by side, with no lock handed from one to the next between requests (each hand-off is a
// wake-up of another thread, which costs more than the request itself).
int newWaitSet(int device, int wakeFd)
{
    const int set = ::epoll_create1(EPOLL_CLOEXEC);
    if (set < 0)
        return -1;
    epoll_event request{};
    request.events = EPOLLIN | EPOLLEXCLUSIVE;
    request.data.fd = device;
    epoll_event stop{};
    stop.events = EPOLLIN;
    stop.data.fd = wakeFd;
    bool added = ::epoll_ctl(set, EPOLL_CTL_ADD, device, &request) == 0;
    if (!added && errno == EINVAL) {
        // A kernel without exclusive wake-ups: every idle thread wakes, and all but one find nothing.
        request.events = EPOLLIN;
        added = ::epoll_ctl(set, EPOLL_CTL_ADD, device, &request) == 0;
    }
    if (!added || ::epoll_ctl(set, EPOLL_CTL_ADD, wakeFd, &stop) != 0) {
        ::close(set);
        return -1;
    }
    return set;
}

} // namespace

void UserFileSystemSession::serveRequests(struct fuse_session* session)
{
    servingThread = true;
    const int device = fuse_session_fd(session);
    const int waitSet = newWaitSet(device, wakeFd);
    if (waitSet < 0)
        Log::write(QStringLiteral("ERROR:the volume's loop failed: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    fuse_buf buffer{};
    while (waitSet >= 0 && !stopping && !fuse_session_exited(session)) {
        epoll_event ready[2];
        const int count = ::epoll_wait(waitSet, ready, 2, -1);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            Log::write(QStringLiteral("ERROR:the volume's loop failed: %1")
                           .arg(QString::fromLocal8Bit(strerror(errno))));
            break;
        }
        bool requestReady = false;
        bool stopRequested = false;
        for (int i = 0; i < count; ++i) {
            if (ready[i].data.fd == wakeFd)
                stopRequested = true;
            else
                requestReady = true;
        }
        if (stopRequested || stopping)
            break;
        if (!requestReady)
            continue;
        // Another thread woken for the same request may have taken it: the device then answers EAGAIN.
        const int received = fuse_session_receive_buf(session, &buffer);
        if (received == -EINTR || received == -EAGAIN)
            continue; // taken by another thread, or taken back by the kernel (its caller gave up)
        if (received <= 0) // 0: the kernel has ended the volume (unmounted)
            break;
        if (--idleThreads_ == 0)
            startServingThread(session);
        requestOpcode = opcodeOf(buffer);
        fuse_session_process_buf(session, &buffer);
        requestOpcode = 0;
        ++idleThreads_;
    }
    --idleThreads_;
    std::free(buffer.mem);
    if (waitSet >= 0)
        ::close(waitSet);
    requestStop();
}

void UserFileSystemSession::run()
{
    routeFuseMessagesToTheLog();
    FileSystemError error;
    struct fuse* mounted = nullptr;
    if (prepareMountPoint(&error)) {
        delegate->willMount();
        std::lock_guard lock(mutex);
        if (exitRequested)
            error = FileSystemError::posix(ECANCELED, QStringLiteral("the mount was called off"));
        else
            mounted = createAndMount(&error);
        if (mounted) {
            fuse = mounted;
            state = State::Mounted;
            KernelCacheInvalidation::attach(mounted);
        }
    }
    if (!mounted) {
        Log::write(QStringLiteral("ERROR:mount at %1 failed: %2").arg(mountPath, error.description));
        postMountFailed(error);
        {
            std::lock_guard lock(mutex);
            state = State::Ended;
        }
        stateChanged.notify_all();
        return;
    }

    serve(fuse_get_session(mounted));
    KernelCacheInvalidation::detach(mounted);
    releaseOpenFiles();

    // Still reachable for a forced unmount while the delegate hears of the end.
    delegate->willUnmount();
    bool detached = false;
    {
        std::lock_guard lock(mutex);
        fuse = nullptr;
        detached = detachedByCaller;
    }
    // One unmount only: a volume that someone has already taken off (the client's own unmount, a user's
    // umount) is left alone, where libfuse would try again and print "failed to unmount".
    if (!detached && MountTable::mountsAt(mountPath).contains(MountTable::identityOfMountOptions(options)))
        fuse_unmount(mounted);
    fuse_destroy(mounted);     // closes the device: files still open answer ENOTCONN from now on
    Log::write(QStringLiteral("NOTE:volume at %1 unmounted").arg(mountPath));
    postDidUnmount();
    {
        std::lock_guard lock(mutex);
        state = State::Ended;
    }
    stateChanged.notify_all();
}
