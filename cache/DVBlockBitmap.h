#pragma once
// The block bitmap of a cached file: 65,536-byte blocks, one character per block in block order, "0" for
// a block not yet fetched, "1" for a block present in the cache file; UTF-8, no separators, no line end.
// Block i covers the bytes i * 65,536 to (i + 1) * 65,536 - 1; the last block ends at the file's last
// byte. A new bitmap replaces the file whole (a temporary file, then a rename), so a reader never sees
// half of it; blocks that arrive are marked in place, one character each, which a reader sees either
// still "0" (the block is fetched again) or already "1" once its bytes are in the cache file.
#include <QByteArray>
#include <QString>
#include <optional>

class HeldCacheFile;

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
// Replaces the file's content with the bitmap. When the file cannot be written (a full disk), the bits
// are kept in memory as the bitmap of the path: read answers them, and writePending stores them once
// there is room. False then.
bool write(const QString& path, const QByteArray& bits);
// The same for a bitmap file just made, still empty and named by no record yet: its content is written
// in place, without a temporary file and a rename (which costs two more file operations and starts the
// file's write-back), since no reader can hold it. A file that is not empty is replaced as write does.
bool writeNew(const QString& path, const QByteArray& bits);
// True while the path's bitmap lives in memory only.
bool isPending(const QString& path);
// Tries again to store every bitmap kept in memory; answers how many are still waiting.
int writePending();
// Removes the bitmap file, and what is kept of it in memory.
bool remove(const QString& path);
// Marks the blocks first..last missing, in place (no new room is needed), updating bits.
bool markMissing(const QString& path, QByteArray* bits, qint64 first, qint64 last);
// Marks the blocks first..last (within the bitmap) present in a file that holds exactly the given bits,
// which are updated too; a file of another size is replaced whole.
// A stream that marks block after block passes the bitmap file it holds open (held, on the same path).
bool markPresent(const QString& path, QByteArray* bits, qint64 first, qint64 last, HeldCacheFile* held = nullptr);

} // namespace DVBlockBitmap
