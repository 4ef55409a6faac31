/*
 * Turns byte offsets into block numbers and keeps the one-character-per-block map on disk.
 * markPresent() updates the caller's copy in memory and the file together.
 */
#include "store/DVBlockBitmap.h"

#include "store/CacheFiles.h"

#include <QFile>
#include <algorithm>

namespace DVBlockBitmap {

qint64 blockCount(qint64 size)
{
    if (size <= 0)
        return 0;
    // Rounds up without first adding to size, which could overflow: 65,537 bytes give 1 + 1 = 2
    // blocks, 65,536 give 1.
    return size / blockSize + (size % blockSize != 0 ? 1 : 0);
}

qint64 blockOfByte(qint64 offset)
{
    return offset < 0 ? 0 : offset / blockSize;
}

qint64 blockStart(qint64 block)
{
    return block * blockSize;
}

qint64 blockEnd(qint64 block, qint64 fileSize)
{
    // The last block is cut at the file's end: block 1 of a 70,000-byte file ends at 70,000, not
    // 131,072.
    return std::min((block + 1) * blockSize, fileSize);
}

std::optional<QByteArray> read(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bits = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    if (std::any_of(bits.begin(), bits.end(), [](char c) { return c != missing && c != present; }))
        return std::nullopt;
    return bits;
}

bool write(const QString& path, const QByteArray& bits)
{
    return !path.isEmpty() && CacheFiles::writeAtomically(path, bits);
}

bool markPresent(const QString& path, QByteArray* bits, qint64 first, qint64 last)
{
    first = std::max<qint64>(first, 0);
    last = std::min<qint64>(last, bits->size() - 1);
    // An empty map, or a range wholly outside it, leaves nothing to mark and counts as success.
    if (first > last)
        return true;
    const qint64 onDisk = CacheFiles::fileSize(path);
    for (qint64 block = first; block <= last; ++block)
        (*bits)[block] = present;
    if (onDisk != bits->size())
        return write(path, *bits);
    return CacheFiles::writeAt(path, first, bits->mid(first, last - first + 1));
}

} // namespace DVBlockBitmap
