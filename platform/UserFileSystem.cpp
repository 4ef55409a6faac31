#include "platform/UserFileSystem.h"

#include "platform/Log.h"
#include "platform/MountTable.h"
#include "platform/ProcessIdentity.h"
#include "platform/UserFileSystemSession.h"

#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// An option is one "name" or "name=value" that cannot smuggle in a second option, and never one that
// lets other users (or root) into the user's documents.
bool isAcceptedOption(const QString& option)
{
    if (option.isEmpty() || option.contains(QLatin1Char(',')) || option.contains(QLatin1Char('\\')))
        return false;
    const QString name = option.section(QLatin1Char('='), 0, 0).trimmed();
    return name != QStringLiteral("allow_other") && name != QStringLiteral("allow_root");
}

} // namespace

UserFileSystem::UserFileSystem(FileSystemDelegate* delegate, QObject* parent) : QObject(parent), delegate_(delegate)
{
    qRegisterMetaType<FileSystemError>();
}

UserFileSystem::~UserFileSystem()
{
    if (session_)
        forceUnmount();
    reapEndedSession();
}

QStringList UserFileSystem::defaultMountOptions()
{
    return {QStringLiteral("fsname=Dorvane"), QStringLiteral("subtype=dorvane")};
}

void UserFileSystem::reapEndedSession()
{
    if (!session_)
        return;
    {
        std::lock_guard lock(session_->mutex);
        if (session_->state != UserFileSystemSession::State::Ended)
            return;
    }
    if (thread_) {
        thread_->wait();
        delete thread_;
        thread_ = nullptr;
    }
    session_.reset();
}

bool UserFileSystem::mountAtPath(const QString& path, const QStringList& options, FileSystemError* error)
{
    reapEndedSession();
    if (session_)
        return FileSystemError::fail(error, EBUSY,
                    QStringLiteral("the volume is already mounted or being mounted at %1").arg(mountPath_));
    if (!delegate_)
        return FileSystemError::fail(error, EINVAL, QStringLiteral("the volume has no delegate"));
    if (path.trimmed().isEmpty())
        return FileSystemError::fail(error, EINVAL, QStringLiteral("no mount path"));
    for (const QString& option : options) {
        if (!isAcceptedOption(option))
            return FileSystemError::fail(error, EINVAL, QStringLiteral("mount option refused: %1").arg(option));
    }

    mountPath_ = MountTable::canonicalMountPath(path);
    session_ = std::make_shared<UserFileSystemSession>(delegate_, mountPath_, options, this);
    std::shared_ptr<UserFileSystemSession> session = session_;
    thread_ = QThread::create([session] { session->run(); });
    thread_->setObjectName(QStringLiteral("UserFileSystem"));
    thread_->start();
    return true;
}

bool UserFileSystem::unmount(FileSystemError* error)
{
    reapEndedSession();
    if (!session_)
        return FileSystemError::fail(error, EINVAL, QStringLiteral("no volume is mounted"));
    if (isVolumeThread()) // the unmount helper would wait for this very thread to answer it
        return FileSystemError::fail(error, EDEADLK, QStringLiteral("unmount asked from inside a volume operation"));
    {
        std::lock_guard lock(session_->mutex);
        if (session_->state != UserFileSystemSession::State::Mounted || session_->exitRequested)
            return FileSystemError::fail(error, EINVAL, QStringLiteral("the volume at %1 is not mounted").arg(mountPath_));
    }
    FileSystemError helperError;
    if (!MountTable::fusermountUnmount(mountPath_, false, &helperError)) {
        Log::write(QStringLiteral("WARRING:unmount of %1 failed: %2").arg(mountPath_, helperError.description));
        if (error)
            *error = helperError;
        return false;
    }
    return true;
}

bool UserFileSystem::forceUnmount(int timeoutMs)
{
    reapEndedSession();
    if (!session_)
        return true;
    const std::shared_ptr<UserFileSystemSession> session = session_;
    if (isVolumeThread()) {
        // Asked from inside a delegate operation: the session ends as soon as that operation returns.
        {
            std::lock_guard lock(session->mutex);
            session->exitRequested = true;
        }
        session->requestStop();
        return false;
    }

    // The volume's thread ends its own session: it closes the device (programs holding files get
    // ENOTCONN) and detaches the volume lazily, which cannot block once the connection is gone.
    {
        std::lock_guard lock(session->mutex);
        session->exitRequested = true;
    }
    session->requestStop();

    bool ended = false;
    bool detach = false;
    bool report = false;
    {
        std::unique_lock lock(session->mutex);
        ended = session->stateChanged.wait_for(lock, std::chrono::milliseconds(qMax(0, timeoutMs)),
                                               [&] { return session->state == UserFileSystemSession::State::Ended; });
        if (!ended) {
            // From now on the thread sends nothing; the unmount report is sent here unless it has been.
            session->owner = nullptr;
            report = !session->unmountReported;
            session->unmountReported = true;
            if (session->fuse) {
                // The thread is still inside a delegate operation. Close the connection under it: the
                // device's descriptor number is taken over by /dev/null, so the kernel ends the
                // connection now, the thread's late reply goes nowhere, and the number cannot be reused
                // by anything else while the thread still holds it.
                const int device = fuse_session_fd(fuse_get_session(session->fuse));
                const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
                if (nothing >= 0) {
                    ::dup2(nothing, device);
                    ::close(nothing);
                }
                session->detachedByCaller = true;
                detach = true;
            }
        }
    }
    if (ended) {
        reapEndedSession();
        return true;
    }

    Log::write(QStringLiteral("WARRING:the volume at %1 did not stop within %2 ms; its thread finishes on its own")
                   .arg(mountPath_).arg(timeoutMs));
    // A dead connection answers at once, so the lazy unmount cannot hang on the busy thread.
    FileSystemError helperError;
    if (detach && !MountTable::fusermountUnmount(mountPath_, true, &helperError))
        Log::write(QStringLiteral("WARRING:lazy unmount of %1 failed: %2").arg(mountPath_, helperError.description));
    if (report) {
        const QString path = mountPath_;
        QMetaObject::invokeMethod(this, [this, path] { emit didUnmount(path); }, Qt::QueuedConnection);
    }
    // The thread keeps its session alive; its QThread object goes when it has finished.
    QThread* leftBehind = thread_;
    thread_ = nullptr;
    session_.reset();
    if (leftBehind) {
        QObject::connect(leftBehind, &QThread::finished, leftBehind, &QObject::deleteLater);
        if (leftBehind->isFinished())
            leftBehind->deleteLater();
    }
    return false;
}

bool UserFileSystem::isVolumeThread() const
{
    return thread_ && (QThread::currentThread() == thread_ || UserFileSystemSession::isServingThread());
}

bool UserFileSystem::isMounted() const
{
    if (!session_)
        return false;
    std::lock_guard lock(session_->mutex);
    return session_->state == UserFileSystemSession::State::Mounted;
}

qint64 UserFileSystem::callingProcessID()
{
    // The request's context exists only on a serving thread; the kernel names the calling thread there.
    if (!UserFileSystemSession::isServingThread())
        return 0;
    const fuse_context* context = fuse_get_context();
    if (!context || context->pid <= 0)
        return 0;
    return ProcessIdentity::processOfThread(context->pid);
}

QString UserFileSystem::mountPath() const
{
    return mountPath_;
}
