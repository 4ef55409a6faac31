#pragma once
// One lock per item, for everything that touches an item's cache file and bitmap together: the fetches of
// a read and of the read-ahead, the cache reset of an open, the clean-ups, and the volume's own writes
// (which take the item's lock around writing into the cache file and marking its blocks). The lock is
// recursive, so a holder may call an operation that takes it again. Items are known by the key of their
// object identifier, the same on every thread. Safe from any thread.
//
//   { DVItemLockGuard guard(item->objectID().key()); ... }
#include <QtGlobal>
#include <memory>
#include <mutex>

class DVItemLockGuard {
public:
    explicit DVItemLockGuard(qint64 objectKey);
    // Takes the lock only when it is free (or already this thread's); ownsLock tells.
    DVItemLockGuard(qint64 objectKey, std::try_to_lock_t);
    bool ownsLock() const { return lock_.owns_lock(); }
    DVItemLockGuard(const DVItemLockGuard&) = delete;
    DVItemLockGuard& operator=(const DVItemLockGuard&) = delete;

private:
    // The item's mutex; the registry holds mutexes weakly, the guard keeps its own alive.
    static std::shared_ptr<std::recursive_mutex> mutexOf(qint64 objectKey);

    std::shared_ptr<std::recursive_mutex> mutex_;
    std::unique_lock<std::recursive_mutex> lock_;
};
