#pragma once
// The block bitmap of a cached file: 65,536-byte blocks, one character per block in block order, "0" for
// a block not yet fetched, "1" for a block present in the cache file; UTF-8, no separators, no line end.
// Block i covers the bytes i * 65,536 to (i + 1) * 65,536 - 1; the last block ends at the file's last
// byte. The file is always replaced whole (a temporary file, then a rename), so a reader never sees half
// of a write.
#include <QByteArray>
#include <QString>
#include <optional>

namespace DVBlockBitmap {

inline constexpr qint64 blockSize = 65536;
inline constexpr char missing = '0';
inline constexpr char present = '1';

// size / 65,536 rounded up; 0 for an empty file (or a negative size).
qint64 blockCount(qint64 size);
// The block that holds the byte.
qint64 blockOfByte(qint64 offset);
// The first and one past the last byte of the block in a file of the size.
qint64 blockStart(qint64 block);
qint64 blockEnd(qint64 block, qint64 fileSize);

// The bitmap of the file, when it can be read and holds only "0" and "1"; empty otherwise.
std::optional<QByteArray> read(const QString& path);
// Replaces the file's content with the bitmap.
bool write(const QString& path, const QByteArray& bits);

} // namespace DVBlockBitmap
