#pragma once
// What the random runs share to read the volume and word what they found.
#include <QByteArray>
#include <QString>
#include <optional>

namespace VolumeIo {

// The system's text of the errno, with its number.
QString errnoText(int number);
// Up to length bytes from the offset, fewer at the end of the file; empty with the errno on failure.
std::optional<QByteArray> readAt(int fd, qint64 offset, qint64 length, int* failure);
// Where the bytes differ from the expected ones, in words; empty when they are the same.
QString difference(const QByteArray& got, const QByteArray& expected);

} // namespace VolumeIo
