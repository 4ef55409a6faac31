#include "upload/UploadSourceFile.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

UploadSourceFile::~UploadSourceFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool UploadSourceFile::open(const QString& path)
{
    if (fd_ >= 0)
        ::close(fd_);
    if (path.isEmpty()) {
        fd_ = -1;
        return false;
    }
    // The upload's reads leave the access time alone: the volume shows it as the user's last read.
    // (O_NOATIME is refused for a file someone else owns; then the file is read as it is.)
    const QByteArray name = QFile::encodeName(path);
    fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOATIME);
    if (fd_ < 0 && errno == EPERM)
        fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
}

std::optional<QByteArray> UploadSourceFile::readAt(qint64 offset, qint64 length) const
{
    if (fd_ < 0)
        return std::nullopt;
    QByteArray bytes(length, Qt::Uninitialized);
    qint64 done = 0;
    // pread may return fewer bytes than asked before the end, so only 0 counts as the end of the
    // file.
    while (done < length) {
        const ssize_t got = ::pread(fd_, bytes.data() + done, size_t(length - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break; // cut short by a save meanwhile: the caller sees the short part
        done += got;
    }
    bytes.truncate(done);
    return bytes;
}

double UploadSourceFile::modificationMicroseconds() const
{
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0)
        return 0;
    // Unlike the fingerprint's whole number this keeps the fraction: 1500 ns count as 1.5.
    return double(st.st_mtim.tv_sec) * 1000000.0 + double(st.st_mtim.tv_nsec) / 1000.0;
}
