#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFiles {
namespace {

// Narrows one entry of the expected kind that the user owns; a link (a folder the user moved elsewhere on
// purpose, say) or somebody else's entry is left as it is.
bool narrow(const QString& path, bool folder, unsigned mode)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return errno == ENOENT && !folder;
    if ((folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) || info.st_uid != ::getuid())
        return false;
    return (info.st_mode & 07777) == mode || ::chmod(name.constData(), mode) == 0;
}

} // namespace

bool makeFolder(const QString& path, const QString& ownRoot)
{
    if (path.isEmpty())
        return false;
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Missing parents first, top down, each made 0700 (the umask may narrow mkdir's mode, never widen it).
    QStringList missing;
    for (QString level = folder; !QFileInfo::exists(level) && level != QLatin1String("/");
         level = QFileInfo(level).path())
        missing.prepend(level);
    for (const QString& level : missing) {
        const QByteArray name = QFile::encodeName(level);
        if (::mkdir(name.constData(), folderMode) == 0)
            ::chmod(name.constData(), folderMode);
        else if (errno != EEXIST)
            return false;
    }
    QString top = folder;
    const QString root = QDir::cleanPath(ownRoot);
    if (!ownRoot.isEmpty() && QDir::isAbsolutePath(root) && (folder == root || folder.startsWith(root + QLatin1Char('/'))))
        top = root;
    for (QString level = folder;; level = QFileInfo(level).path()) {
        narrow(level, true, folderMode);
        if (level == top || level == QLatin1String("/"))
            break;
    }
    return QFileInfo(folder).isDir();
}

bool restrictFile(const QString& path)
{
    return !path.isEmpty() && narrow(path, false, fileMode);
}

bool makeFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, fileMode);
    if (descriptor >= 0) {
        const bool exact = ::fchmod(descriptor, fileMode) == 0;
        ::close(descriptor);
        return exact;
    }
    return errno == EEXIST && restrictFile(path);
}

void keepPrivate(QSettings& settings)
{
    settings.sync();
    const QString file = settings.fileName();
    makeFolder(QFileInfo(file).absolutePath());
    restrictFile(file);
}

} // namespace PrivateFiles
