#pragma once
// The mounted volume: a FUSE file system (libfuse 3, high-level API) whose operations go to a
// FileSystemDelegate. Mounting and the end of the volume happen on one thread of the volume's own; the
// kernel's requests are served by that thread and by more that it starts while all are busy (up to
// UserFileSystemSession::kMaxServingThreads), so one request waiting for the network holds up no other.
// The thread that owns this object (the Qt main thread) never serves a request and gets the outcome as
// signals.
//
// Settings of every mount: an unlinked open file is removed at once (never renamed to ".fuse_hidden…");
// the kernel keeps names and attributes for one second and missing names not at all; what the volume
// changes itself it invalidates at once (KernelCacheInvalidation); a file's cached pages are kept across
// opens only when the delegate says so (keepsCachedContentOfFileAtPath); no writeback cache; truncation on
// open arrives as its own request; writes of up to 1 MiB arrive in one call and reads as the kernel's
// read-ahead sends them; items belong to the user who runs the service. The options always hold
// default_permissions (the kernel checks the modes the delegate reports) and auto_unmount (a helper
// detaches the volume if this process dies); allow_other and allow_root are refused.
//
// However a volume ends (a forced detach, an unmount from outside), every file still open is released
// through the delegate first, as its last close would be, with the path the file has then (renames are
// followed; a removed file gets the empty path), so that no open file's edit is dropped with the volume.
#include "platform/FileSystemError.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class FileSystemDelegate;
class QThread;
struct UserFileSystemSession;

class UserFileSystem : public QObject {
    Q_OBJECT
public:
    static constexpr int kForceUnmountTimeoutMs = 5000;

    // The delegate is called only from the volume's serving threads and must outlive this object.
    explicit UserFileSystem(FileSystemDelegate* delegate, QObject* parent = nullptr);
    // Detaches a volume still mounted (forceUnmount), so none is left behind; no signal follows.
    ~UserFileSystem() override;
    UserFileSystem(const UserFileSystem&) = delete;
    UserFileSystem& operator=(const UserFileSystem&) = delete;

    FileSystemDelegate* delegate() const { return delegate_; }

    // The volume's name options: "fsname=Dorvane", "subtype=dorvane".
    static QStringList defaultMountOptions();

    // Starts mounting at path and returns at once. On the volume's thread: a volume of the same name and
    // subtype left mounted there (a killed service's) is detached, while any other file system there
    // makes the mount fail (EBUSY) and stays; the folder is made when missing, the delegate hears
    // willMount, the volume is mounted. Then either didMount (the kernel has started talking to the
    // volume) or mountFailed follows. Answers false, with the reason, for a mount already running or requested, an
    // empty path or an option refused (see above; options are single "name" or "name=value" entries).
    bool mountAtPath(const QString& path, const QStringList& options = defaultMountOptions(),
                     FileSystemError* error = nullptr);

    // The ordinary unmount, as a user's "umount" would do it: fails with EBUSY while a program holds a file
    // or a folder of the volume open. On success the volume's thread ends the session and didUnmount follows.
    // Refused (EDEADLK) from inside a delegate operation.
    bool unmount(FileSystemError* error = nullptr);

    // Detaches the volume whatever holds it open and waits up to timeoutMs for the volume's thread to end.
    // The kernel's connection is closed in any case (programs with open files get ENOTCONN); if the thread
    // is still inside a delegate operation when the time is up, it is left to finish that operation on its
    // own and answers false. didUnmount follows once either way. True when nothing was mounted. From inside
    // a delegate operation it only asks the session to end after that operation, and answers false.
    bool forceUnmount(int timeoutMs = kForceUnmountTimeoutMs);

    // True from the moment the volume is mounted until its session has ended.
    bool isMounted() const;
    // The mount point of the current or last mount, as the mount table writes it.
    QString mountPath() const;

    // Inside a delegate operation: the process (not the thread) whose request the calling serving thread
    // serves. 0 on any other thread, and when that process has gone meanwhile.
    static qint64 callingProcessID();

signals:
    // Each mount ends in exactly one of mountFailed or didUnmount; all three arrive on this object's thread.
    void didMount(const QString& mountPath);
    void mountFailed(const QString& mountPath, const FileSystemError& error);
    void didUnmount(const QString& mountPath);

private:
    // Lets go of a session whose thread has ended.
    void reapEndedSession();
    bool isVolumeThread() const;

    FileSystemDelegate* delegate_;
    std::shared_ptr<UserFileSystemSession> session_;
    QThread* thread_ = nullptr;
    QString mountPath_;
};
