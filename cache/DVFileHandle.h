#pragma once
// The open-file handle that travels with every file-system call on an open file of the volume: the cache
// file behind it, opened once, the open behaviour and whether the volume wrote through it.
//   behavior 1: opened write-only (the cache file is opened for writing)
//            2: opened in any other mode (reading and writing)
//            3: created (reading and writing)
// Any other value opens the cache file for reading. The properties are safe from any thread.
#include "session/DVError.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

class DVFileHandle {
public:
    // nullptr when no regular file is at the path. When the file is there but cannot be opened, "ERROR:
    // Can't init fileHandle" is logged and the handle comes without a descriptor (fileHandle() is -1).
    static std::shared_ptr<DVFileHandle> fileHandleWithPath(const QString& path, quint64 behavior);
    DVFileHandle(const QString& path, quint64 behavior);
    ~DVFileHandle();
    DVFileHandle(const DVFileHandle&) = delete;
    DVFileHandle& operator=(const DVFileHandle&) = delete;

    bool written() const { return written_.load(); }
    void setWritten(bool written);
    // Whether the edit made through this handle has been recorded in the store (once, at its first change),
    // so that it survives a crash before the close hands it over.
    bool editRecorded() const { return editRecorded_.load(); }
    void setEditRecorded(bool recorded) { editRecorded_.store(recorded); }
    quint64 behavior() const { return behavior_.load(); }
    void setBehavior(quint64 behavior) { behavior_.store(behavior); }
    // Whether the content the kernel may still hold in its page cache from an earlier open is still the
    // file's: false when this open reset or remade the cache file (another revision, a vanished file).
    bool keepsKernelCache() const { return keepsKernelCache_.load(); }
    void setKeepsKernelCache(bool keeps) { keepsKernelCache_.store(keeps); }
    // When a read through this handle last found the server silent (a fetch that timed out), and with
    // which error; the reads that the kernel tries again right after fail at once with it.
    void noteSilentServer(const std::optional<DVError>& error)
    {
        std::lock_guard lock(silenceMutex_);
        silence_ = error ? std::optional<Silence>(Silence{std::chrono::steady_clock::now(), *error}) : std::nullopt;
    }
    std::optional<DVError> silentServerWithin(std::chrono::steady_clock::duration window) const
    {
        std::lock_guard lock(silenceMutex_);
        if (!silence_ || std::chrono::steady_clock::now() - silence_->at >= window)
            return std::nullopt;
        return silence_->error;
    }
    QString dstPath() const;
    void setDstPath(const QString& path);
    // The key of the item the handle was opened on (0: none known), so that a read through the handle
    // finds its item by key instead of walking its path again; the item stays the same through renames.
    qint64 itemKey() const { return itemKey_.load(); }
    void setItemKey(qint64 key) { itemKey_.store(key); }
    // Where the reads through this handle look for the file's blocks, learnt from the store at a read
    // that looked the item up: the bitmap of its cache record and the item's size then. A read whose
    // blocks that bitmap shows present needs nothing else of the store; any other read asks the store
    // again. A new cache file path forgets it.
    struct ReadPlace {
        QString bitmap;
        qint64 fileSize = 0;
    };
    std::optional<ReadPlace> readPlace() const;
    void setReadPlace(std::optional<ReadPlace> place);
    // The descriptor of the cache file; -1 when it could not be opened or was closed.
    int fileHandle() const { return descriptor_.load(); }
    // Closes the descriptor (once); later calls do nothing.
    void closeFile();
    // True while a handle holds the cache file at the path open (the cache never evicts such a file).
    static bool isOpenPath(const QString& path);
    // True while a handle that wrote or cut the file holds its cache file open: the cache file's length is
    // then the file's, whatever the item says (an upload of earlier content may end meanwhile).
    static bool isWrittenOpenPath(const QString& path);

private:
    static void noteOpenPath(const QString& path, int change);
    static void noteWrittenPath(const QString& path, int change);

    struct Silence {
        std::chrono::steady_clock::time_point at;
        DVError error;
    };
    mutable std::mutex silenceMutex_;
    std::optional<Silence> silence_;
    std::atomic<bool> written_{false};
    std::atomic<bool> editRecorded_{false};
    std::atomic<quint64> behavior_{0};
    std::atomic<bool> keepsKernelCache_{false};
    std::atomic<qint64> itemKey_{0};
    mutable std::mutex pathMutex_;
    QString dstPath_;
    std::optional<ReadPlace> readPlace_;
    std::atomic<int> descriptor_{-1};
};
