/*
 * Stores secret bytes by filling a temporary file beside the target and renaming it over the
 * target, and hands them back only after a look at the file's mode. readOrCreate() joins the two
 * halves: an existing path goes to read(), a missing one to the generator and then to write().
 * Failures come back as false or an empty optional.
 */
#include "docserver/SecretFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace SecretFile {
namespace {

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

bool write(const QString& path, const QByteArray& bytes, QString* error)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".new";
    ::unlink(temporary.constData());
    // The mode counts only when open() creates the file, and O_EXCL insists on that. A leftover
    // from an interrupted run would make it fail, hence the unlink() before.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        setError(error, QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
        return false;
    }
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(temporary.constData());
            setError(error, QStringLiteral("cannot write %1").arg(path));
            return false;
        }
        written += n;
    }
    // Flushed before the rename, so that the target name is not moved to content that has yet to
    // reach the disk.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced || ::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        setError(error, QStringLiteral("cannot store %1").arg(path));
        return false;
    }
    return true;
}

std::optional<QByteArray> read(const QString& path, QString* error)
{
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &info) != 0)
        return std::nullopt;
    // 077 covers group and others: 0640 & 077 is 040 and is refused, while 0600 and 0400 give 0.
    if ((info.st_mode & 077) != 0) {
        setError(error, QStringLiteral("%1 is readable by others; expected mode 0600").arg(path));
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("cannot read %1").arg(path));
        return std::nullopt;
    }
    return file.readAll();
}

std::optional<QByteArray> readOrCreate(const QString& path, const std::function<QByteArray()>& generate,
                                       QString* error)
{
    // A file that exists but is refused is not generated anew; the caller gets the empty optional
    // and the secret stays as it is.
    if (QFileInfo::exists(path))
        return read(path, error);
    const QByteArray bytes = generate();
    if (!write(path, bytes, error))
        return std::nullopt;
    return bytes;
}

} // namespace SecretFile
