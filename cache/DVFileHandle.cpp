/*
 * Opens an existing cache file with the access its behaviour asks for and owns the descriptor
 * until closeFile or the destructor releases it.
 */
#include "cache/DVFileHandle.h"

#include "cache/CacheFiles.h"
#include "platform/Log.h"

#include <QFile>
#include <fcntl.h>
#include <unistd.h>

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
    // Without O_CREAT, a file that vanished since the check gives -1 here instead of a new empty
    // file.
    const int descriptor = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (descriptor < 0)
        Log::write(QStringLiteral("ERROR: Can't init fileHandle"));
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
    // Only the recorded path changes; the descriptor stays on the file opened at construction.
    std::lock_guard lock(pathMutex_);
    dstPath_ = path;
}

void DVFileHandle::closeFile()
{
    // The swap hands the descriptor to one caller: with 7 stored, the first gets 7 and a second
    // gets -1, so a reused number is not closed.
    const int descriptor = descriptor_.exchange(-1);
    if (descriptor >= 0)
        ::close(descriptor);
}
