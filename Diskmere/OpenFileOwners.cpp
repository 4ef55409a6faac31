/*
 * Maps each handle's address to a weak reference and its opener under one mutex, and answers the
 * ownership question by scanning the whole table.
 */
#include "Diskmere/OpenFileOwners.h"

#include "cache/DVFileHandle.h"

void OpenFileOwners::opened(const std::shared_ptr<DVFileHandle>& handle, qint64 processID, const QString& processName)
{
    if (!handle)
        return;
    std::lock_guard lock(mutex_);
    entries_[handle.get()] = {handle, processID, processName};
}

void OpenFileOwners::released(const DVFileHandle* handle)
{
    std::lock_guard lock(mutex_);
    entries_.erase(handle);
}

bool OpenFileOwners::isHeldOpenBy(const QString& cacheFilePath, const QStringList& processNames) const
{
    if (cacheFilePath.isEmpty())
        return false;
    std::lock_guard lock(mutex_);
    for (const auto& [key, entry] : entries_) {
        // The weak reference keeps no file alive: a handle already destroyed yields null here and
        // is passed over, even if its entry remains.
        const std::shared_ptr<DVFileHandle> handle = entry.handle.lock();
        if (handle && handle->fileHandle() >= 0 && processNames.contains(entry.processName)
            && handle->dstPath() == cacheFilePath)
            return true;
    }
    return false;
}
