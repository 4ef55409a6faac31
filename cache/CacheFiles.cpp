/*
 * Thin wrappers around the POSIX file calls, each taking a path and closing any descriptor it
 * opens. Making an entry leans on the kernel's own exclusive creation instead of a look
 * beforehand, so two callers racing for a name cannot both win. The two writing functions share
 * writeAll, and errno is copied as soon as a call fails, before a later call can change it.
 */
#include "cache/CacheFiles.h"

#include "platform/Log.h"
#include "platform/PrivateFiles.h"
#include "session/DVPathIndicator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CacheFiles {
namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

void logFailure(const QString& what, const QString& path, int error)
{
    Log::write(QStringLiteral("ERROR: %1 failed at path %2: %3").arg(what, path, reason(error)));
}

// Writes until nothing is left, since one call may take only part of the data. A negative offset
// means the descriptor's own position; otherwise the offset moves on with each part: 100 bytes at
// 4096 of which 60 are taken go on with 40 at 4156.
bool writeAll(int descriptor, const char* data, qint64 size, qint64 offset, int* error)
{
    while (size > 0) {
        const ssize_t written = offset >= 0 ? ::pwrite(descriptor, data, size_t(size), off_t(offset))
                                            : ::write(descriptor, data, size_t(size));
        if (written < 0) {
            // A signal interrupted the call before anything was written; the same part is tried
            // again.
            if (errno == EINTR)
                continue;
            *error = errno;
            return false;
        }
        data += written;
        size -= written;
        if (offset >= 0)
            offset += written;
    }
    return true;
}

} // namespace

bool makePrivateFolder(const QString& path)
{
    // An empty path names no folder and is refused without a log line.
    if (path.isEmpty())
        return false;
    // The cache root and the shared folder above it are the programs' own too: narrowed with the folder.
    if (!PrivateFiles::makeFolder(path, DVPathIndicator::pathForApplicationSupport())) {
        logFailure(QStringLiteral("create directory"), path, errno);
        return false;
    }
    return true;
}

bool createNewFile(const QString& path, int* errnoOut)
{
    // O_EXCL makes the call fail with EEXIST when the name is taken, even by a dangling link.
    const int descriptor = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, privateFileMode);
    if (descriptor < 0) {
        if (errnoOut)
            *errnoOut = errno;
        return false;
    }
    // The mode asked for may have been narrowed by the umask, never widened; make it exact.
    ::fchmod(descriptor, privateFileMode);
    ::close(descriptor);
    return true;
}

bool createNewFolder(const QString& path, int* errnoOut)
{
    // mkdir fails with EEXIST for anything at the path, a folder included.
    if (::mkdir(native(path).constData(), privateFolderMode) != 0) {
        if (errnoOut)
            *errnoOut = errno;
        return false;
    }
    ::chmod(native(path).constData(), privateFolderMode);
    return true;
}

bool writeAtomically(const QString& path, const QByteArray& data)
{
    QByteArray temporary = native(path) + ".XXXXXX";
    // mkostemp replaces the six X in the buffer with the name it chose, so the unlink and rename
    // below use that buffer. Staying in the target's folder keeps both names on one file system,
    // which rename needs.
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        logFailure(QStringLiteral("write"), path, errno);
        return false;
    }
    int error = 0;
    bool ok = ::fchmod(descriptor, privateFileMode) == 0 || (error = errno, false);
    ok = ok && writeAll(descriptor, data.constData(), data.size(), -1, &error);
    // close stands first so that it runs even after a failed write. It can report a write error of
    // its own, but an earlier cause is kept.
    ok = (::close(descriptor) == 0 || (error = error ? error : errno, false)) && ok;
    if (ok && ::rename(temporary.constData(), native(path).constData()) != 0) {
        error = errno;
        ok = false;
    }
    // The target is untouched in this case; only the temporary file has to go.
    if (!ok) {
        ::unlink(temporary.constData());
        logFailure(QStringLiteral("write"), path, error);
    }
    return ok;
}

bool writeAt(const QString& path, qint64 offset, const QByteArray& data, int* errnoOut)
{
    int error = 0;
    const int descriptor = ::open(native(path).constData(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) {
        error = errno;
    } else {
        // The result shows in error, which stays 0 on success; the descriptor is closed either
        // way.
        writeAll(descriptor, data.constData(), data.size(), offset, &error);
        if (::close(descriptor) != 0 && error == 0)
            error = errno;
    }
    if (error != 0) {
        logFailure(QStringLiteral("write"), path, error);
        if (errnoOut)
            *errnoOut = error;
        return false;
    }
    return true;
}

bool removeFile(const QString& path)
{
    if (path.isEmpty())
        return true;
    const QByteArray name = native(path);
    if (::unlink(name.constData()) == 0 || errno == ENOENT)
        return true;
    // unlink answers EISDIR or EPERM for a folder. rmdir takes only an empty one; if it fails, its
    // errno is the one logged.
    if (errno == EISDIR || errno == EPERM) {
        if (::rmdir(name.constData()) == 0)
            return true;
    }
    logFailure(QStringLiteral("remove"), path, errno);
    return false;
}

// Follows links, unlike isRegularFile: a link to a file has a size here but is no regular file
// there.
qint64 fileSize(const QString& path)
{
    struct stat info {};
    if (::stat(native(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return qint64(info.st_size);
}

bool isRegularFile(const QString& path)
{
    struct stat info {};
    return !path.isEmpty() && ::lstat(native(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace CacheFiles
