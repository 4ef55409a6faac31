#include "cache/DVItemLocks.h"

#include <QHash>

namespace {

std::mutex registryMutex;

QHash<qint64, std::weak_ptr<std::recursive_mutex>>& registry()
{
    static QHash<qint64, std::weak_ptr<std::recursive_mutex>> mutexes;
    return mutexes;
}

} // namespace

std::shared_ptr<std::recursive_mutex> DVItemLockGuard::mutexOf(qint64 objectKey)
{
    std::lock_guard lock(registryMutex);
    auto& mutexes = registry();
    if (std::shared_ptr<std::recursive_mutex> existing = mutexes.value(objectKey).lock())
        return existing;
    // Now and then drop the entries of items nobody holds, so the table stays small.
    if (mutexes.size() > 256) {
        for (auto it = mutexes.begin(); it != mutexes.end();)
            it = it->expired() ? mutexes.erase(it) : std::next(it);
    }
    auto made = std::make_shared<std::recursive_mutex>();
    mutexes.insert(objectKey, made);
    return made;
}

// The registry is unlocked again before this waits on the item's mutex, so one busy item does not
// hold up the lookups for others.
DVItemLockGuard::DVItemLockGuard(qint64 objectKey) : mutex_(mutexOf(objectKey)), lock_(*mutex_) {}

DVItemLockGuard::DVItemLockGuard(qint64 objectKey, std::try_to_lock_t)
    : mutex_(mutexOf(objectKey)), lock_(*mutex_, std::try_to_lock)
{
}
