#pragma once
// One mount of a UserFileSystem: the state its owner and the volume's thread share, and the thread's
// work. Held by both through a shared pointer, so a thread left behind by a timed-out forced unmount
// still finds it. Private to the volume layer.
#ifndef FUSE_USE_VERSION
#define FUSE_USE_VERSION 35
#endif
#include <fuse.h>
#include <fuse_lowlevel.h>

#include "platform/FileSystemDelegate.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <map>
#include <thread>
#include <vector>

class UserFileSystem;

struct UserFileSystemSession {
    enum class State { Starting, Mounted, Ended };

    UserFileSystemSession(FileSystemDelegate* delegate, const QString& mountPath, const QStringList& options,
                          UserFileSystem* owner);
    ~UserFileSystemSession();
    UserFileSystemSession(const UserFileSystemSession&) = delete;
    UserFileSystemSession& operator=(const UserFileSystemSession&) = delete;

    // The volume's thread: prepare the mount point, mount, serve until the volume ends, clean up.
    void run();
    // Asks the loop to stop at once (safe from any thread).
    void requestStop();

    // Notifications to the owner, queued to its thread; dropped once the owner has let go. The unmount
    // report is sent once per session, whoever sends it.
    void postDidMount();
    void postMountFailed(const FileSystemError& error);
    void postDidUnmount();

    FileSystemDelegate* const delegate;
    const QString mountPath;
    const QByteArray mountPathBytes;
    const QStringList options;

    // Guarded by mutex.
    std::mutex mutex;
    std::condition_variable stateChanged;
    State state = State::Starting;
    bool exitRequested = false;
    bool detachedByCaller = false; // the owner has lazily unmounted the path itself
    struct fuse* fuse = nullptr;   // null again once the thread has started tearing down
    UserFileSystem* owner;

    bool unmountReported = false; // guarded by mutex; set when didUnmount was sent or is no one's to send

    std::atomic<bool> stopping{false};
    int wakeFd = -1;

    // The serving threads: the open files, by the handle in fi->fh, each with the delegate's value and
    // the file's current display path (followed through renames; empty once the file was removed).
    // Ordered by handle, so the releases at the end of a session follow the order of opening.
    struct OpenFile {
        FileSystemUserData userData;
        QString path;
        QString hiddenName; // the name libfuse gave the file when its name was removed while it was open
    };
    // Keeps the value of a new open file and answers its handle.
    uint64_t keepOpenFile(FileSystemUserData userData, const QString& path);
    FileSystemUserData userDataOf(uint64_t handle);
    // The value of the file's last close; the file is forgotten.
    FileSystemUserData takeOpenFile(uint64_t handle);

    // Keep the open files' paths right after a successful rename or removal. Paths compare without
    // regard to letter case, as the volume's items do.
    void followRename(const QString& source, const QString& destination);
    void forgetRemovedPath(const QString& path);
    // An open file whose name goes (unlinked, or replaced by a rename) lives on under a hidden name of
    // libfuse's ("/folder/.fuse_hidden..."), which the program never sees: calls on the node then come with
    // that path. hideOpenFiles gives the open files at path that name; openFileWithHiddenName answers the
    // value of one of them (the node's), null when none has it. Only the last component counts: a rename
    // of a folder above moves the hidden name along.
    void hideOpenFiles(const QString& path, const QString& hiddenPath);
    FileSystemUserData openFileWithHiddenName(const QString& hiddenPath);
    // Whether the path's last component is one of those hidden names.
    static bool isHiddenPath(QByteArrayView path);
    // The volume's thread, once the loop has stopped: every file still open is released as a last close
    // would release it, so no open file's edit is dropped with the session.
    void releaseOpenFiles();

    // True on a thread that serves this process's volume requests.
    static bool isServingThread();
    // The kernel's operation code of the request this serving thread handles now (FUSE_UNLINK, ...); 0 off
    // a serving thread. It tells libfuse's renames to a hidden name for an unlink from those for a rename.
    static uint32_t currentRequestOpcode();
    // The operation codes of the kernel's protocol that currentRequestOpcode tells apart.
    static constexpr uint32_t kRenameOpcode = 12;
    static constexpr uint32_t kRename2Opcode = 45;

    // Requests are served by up to this many threads: one more starts whenever every thread is busy, so a
    // request that waits for the network never keeps the others from an answer.
    static constexpr int kMaxServingThreads = 16;

private:
    bool prepareMountPoint(FileSystemError* error);
    struct fuse* createAndMount(FileSystemError* error);
    void serve(struct fuse_session* session);
    void serveRequests(struct fuse_session* session);
    void startServingThread(struct fuse_session* session);

    std::mutex openFilesMutex_; // guards the two below
    std::map<uint64_t, OpenFile> openFiles_;
    uint64_t nextHandle_ = 1;

    std::mutex threadsMutex_; // guards threads_
    std::vector<std::thread> threads_;
    std::atomic<int> idleThreads_{0};
};

// The libfuse operations, in UserFileSystemOperations.cpp.
const struct fuse_operations& userFileSystemOperations();
