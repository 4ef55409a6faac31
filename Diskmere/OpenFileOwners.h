#pragma once
// Which processes hold files of the volume open: one entry per open handle (an open or a create), with
// the process that made it and that process's name, from the open until the handle's last close. An
// entry names the handle's cache file, so it still matches its item after a rename. Safe from any thread.
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <unordered_map>

class DVFileHandle;

class OpenFileOwners {
public:
    void opened(const std::shared_ptr<DVFileHandle>& handle, qint64 processID, const QString& processName);
    void released(const DVFileHandle* handle);
    // True when a handle still open on the cache file was made by a process with one of the names.
    bool isHeldOpenBy(const QString& cacheFilePath, const QStringList& processNames) const;

private:
    struct Entry {
        std::weak_ptr<DVFileHandle> handle;
        qint64 processID = 0;
        QString processName;
    };
    mutable std::mutex mutex_;
    std::unordered_map<const DVFileHandle*, Entry> entries_;
};
