/*
 * Reads through a descriptor at a given offset and words errors and differences for failure
 * messages.
 */
#include "tests/Diskmere/VolumeIo.h"

#include "tests/Diskmere/EditModel.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

QString VolumeIo::errnoText(int number)
{
    return QStringLiteral("%1 (errno %2)").arg(QString::fromLocal8Bit(strerror(number))).arg(number);
}

std::optional<QByteArray> VolumeIo::readAt(int fd, qint64 offset, qint64 length, int* failure)
{
    QByteArray bytes(length, '\0');
    qint64 done = 0;
    // One pread may return fewer bytes than asked, so the rest is asked for until the length is
    // reached or a count of 0 marks the end of the file.
    while (done < length) {
        const ssize_t count = ::pread(fd, bytes.data() + done, size_t(length - done), offset + done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            *failure = errno;
            return std::nullopt;
        }
        if (count == 0)
            break;
        done += count;
    }
    // The buffer was made for the full length; the zero bytes past what was read must not pass for
    // file content.
    bytes.truncate(done);
    return bytes;
}

QString VolumeIo::difference(const QByteArray& got, const QByteArray& expected)
{
    const qint64 at = EditModel::firstDifference(got, expected);
    if (at < 0)
        return {};
    return QStringLiteral("%1 bytes where %2 were expected, first different at offset %3").arg(got.size()).arg(expected.size()).arg(at);
}
