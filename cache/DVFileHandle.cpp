#include "cache/DVFileHandle.h"

#include "cache/CacheFiles.h"
#include "platform/Log.h"

#include <QFile>
#include <QHash>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::mutex openPathsMutex;

// How many handles hold each cache file open.
QHash<QString, int>& openPaths()
{
    static QHash<QString, int> paths;
    return paths;
}

// How many of them wrote or cut it.
QHash<QString, int>& writtenPaths()
{
    static QHash<QString, int> paths;
    return paths;
}

void countPath(QHash<QString, int>& paths, const QString& path, int change)
{
    const int count = paths.value(path) + change;
    if (count > 0)
        paths.insert(path, count);
    else
        paths.remove(path);
}

} // namespace

void DVFileHandle::noteOpenPath(const QString& path, int change)
{
    std::lock_guard lock(openPathsMutex);
    countPath(openPaths(), path, change);
}

void DVFileHandle::noteWrittenPath(const QString& path, int change)
{
    std::lock_guard lock(openPathsMutex);
    countPath(writtenPaths(), path, change);
}

bool DVFileHandle::isWrittenOpenPath(const QString& path)
{
    std::lock_guard lock(openPathsMutex);
    return writtenPaths().contains(path);
}

bool DVFileHandle::isOpenPath(const QString& path)
{
    std::lock_guard lock(openPathsMutex);
    return openPaths().contains(path);
}

std::shared_ptr<DVFileHandle> DVFileHandle::fileHandleWithPath(const QString& path, quint64 behavior)
{
    if (!CacheFiles::isRegularFile(path))
        return nullptr;
    return std::make_shared<DVFileHandle>(path, behavior);
}

DVFileHandle::DVFileHandle(const QString& path, quint64 behavior) : behavior_(behavior), dstPath_(path)
{
    int flags = O_RDONLY;
    if (behavior == 1)
        flags = O_WRONLY;
    else if (behavior == 2 || behavior == 3)
        flags = O_RDWR;
    const int descriptor = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (descriptor < 0)
        Log::write(QStringLiteral("ERROR: Can't init fileHandle"));
    else
        noteOpenPath(path, 1);
    descriptor_.store(descriptor);
}

DVFileHandle::~DVFileHandle()
{
    closeFile();
}

QString DVFileHandle::dstPath() const
{
    std::lock_guard lock(pathMutex_);
    return dstPath_;
}

void DVFileHandle::setDstPath(const QString& path)
{
    std::lock_guard lock(pathMutex_);
    if (descriptor_.load() >= 0 && path != dstPath_) {
        noteOpenPath(dstPath_, -1);
        noteOpenPath(path, 1);
        if (written_.load()) {
            noteWrittenPath(dstPath_, -1);
            noteWrittenPath(path, 1);
        }
    }
    if (path != dstPath_)
        readPlace_.reset();
    dstPath_ = path;
}

std::optional<DVFileHandle::ReadPlace> DVFileHandle::readPlace() const
{
    std::lock_guard lock(pathMutex_);
    return readPlace_;
}

void DVFileHandle::setReadPlace(std::optional<ReadPlace> place)
{
    std::lock_guard lock(pathMutex_);
    readPlace_ = std::move(place);
}

void DVFileHandle::setWritten(bool written)
{
    std::lock_guard lock(pathMutex_);
    if (written_.exchange(written) != written && descriptor_.load() >= 0)
        noteWrittenPath(dstPath_, written ? 1 : -1);
}

void DVFileHandle::closeFile()
{
    std::lock_guard lock(pathMutex_);
    const int descriptor = descriptor_.exchange(-1);
    if (descriptor >= 0) {
        ::close(descriptor);
        noteOpenPath(dstPath_, -1);
        if (written_.load())
            noteWrittenPath(dstPath_, -1);
    }
}
