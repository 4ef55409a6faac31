/*
 * Creates folders and empty files, either keeping what already exists or removing it first. Each
 * public operation refuses an empty path, looks at what is there through PathUtils, creates what
 * is missing through PrivateFiles or open, and logs the step that failed. The file operations get
 * their parent folder from createDirectoryIfNotExist, so a missing chain of folders is made on the
 * way.
 */
#include "session/FileManagerCreate.h"

#include "platform/Log.h"
#include "platform/PrivateFiles.h"
#include "session/PathUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileManagerCreate {
namespace {

QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

void logFailure(const QString& what, const QString& path, const QString& why)
{
    Log::write(QStringLiteral("ERROR: %1 failed at path %2: %3").arg(what, path, why));
}

// True means refused, so callers return false on it. It runs before anything touches the disk.
bool refuseEmpty(const QString& path, const QString& what)
{
    if (!path.isEmpty())
        return false;
    logFailure(what, QStringLiteral("\"\""), QStringLiteral("no path given"));
    return true;
}

bool isSymbolicLink(const QString& path)
{
    // lstat describes the link itself. stat would describe the folder behind it, and the caller
    // would then empty that folder instead of removing the link.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Makes an empty file of mode 0600: what is made here holds the programs' own data. With truncate false
// an existing file keeps its contents (another writer may have made it a moment ago).
bool makeEmptyFile(const QString& path, bool truncate, int& error)
{
    // O_CLOEXEC keeps the descriptor out of a program started by another thread before close is
    // reached.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0);
    const int descriptor = ::open(QFile::encodeName(path).constData(), flags, PrivateFiles::fileMode);
    if (descriptor < 0) {
        // Copied at once, because later calls, logging included, may overwrite errno.
        error = errno;
        return false;
    }
    ::close(descriptor);
    // The mode given to open counts only for a file that open creates. A file that was already
    // there keeps its old mode, hence this separate step.
    PrivateFiles::restrictFile(path);
    return true;
}

bool makeParentFolder(const QString& path)
{
    return createDirectoryIfNotExist(QFileInfo(path).absolutePath());
}

} // namespace

bool createDirectoryIfNotExist(const QString& path)
{
    if (refuseEmpty(path, QStringLiteral("create directory")))
        return false;
    if (PathUtils::existDirectory(path))
        return true;
    // Success needs both the helper's answer and a folder seen at the path afterwards.
    if (PrivateFiles::makeFolder(path) && PathUtils::existDirectory(path))
        return true;
    logFailure(QStringLiteral("create directory"), path,
               PathUtils::exist(path) ? QStringLiteral("a file is in the way") : reason(errno));
    return false;
}

bool createFileIfNotExist(const QString& path)
{
    if (refuseEmpty(path, QStringLiteral("create file")))
        return false;
    if (PathUtils::existFile(path))
        return true;
    // The answer is not needed: without a parent folder the open below fails, and that failure is
    // logged and returned.
    makeParentFolder(path);
    int error = 0;
    if (!makeEmptyFile(path, false, error)) {
        logFailure(QStringLiteral("create file"), path, reason(error));
        return false;
    }
    return true;
}

bool createFileAlwaysReplace(const QString& path)
{
    if (refuseEmpty(path, QStringLiteral("replace file")))
        return false;
    // A folder at the path is not a file here, so it is not unlinked. It reaches makeEmptyFile,
    // where opening a folder for writing fails and the answer is false.
    if (PathUtils::existFile(path)) {
        // unlink removes a symbolic link itself, never what it points at.
        if (::unlink(QFile::encodeName(path).constData()) != 0) {
            logFailure(QStringLiteral("remove file"), path, reason(errno));
            return false;
        }
    } else {
        makeParentFolder(path);
    }
    int error = 0;
    if (!makeEmptyFile(path, true, error)) {
        logFailure(QStringLiteral("create file"), path, reason(error));
        return false;
    }
    return true;
}

bool createDirectoryAlwaysReplace(const QString& path)
{
    if (refuseEmpty(path, QStringLiteral("replace directory")))
        return false;
    // A plain file at the path skips this block and stays; the creation below then fails with "a
    // file is in the way".
    if (PathUtils::existDirectory(path)) {
        // A link to a folder is removed as a link: the folder it points at is not ours to empty.
        const bool removed = isSymbolicLink(path) ? ::unlink(QFile::encodeName(path).constData()) == 0
                                                  : QDir(path).removeRecursively();
        if (!removed) {
            logFailure(QStringLiteral("remove directory"), path, reason(errno));
            return false;
        }
    }
    if (PrivateFiles::makeFolder(path) && PathUtils::existDirectory(path))
        return true;
    logFailure(QStringLiteral("create directory"), path,
               PathUtils::exist(path) ? QStringLiteral("a file is in the way") : reason(errno));
    return false;
}

} // namespace FileManagerCreate
