/*
 * Applies edits to bytes_ while server_ keeps the starting content, so uploadedFrom() can still
 * fill missing blocks from it after any number of edits.
 */
#include "tests/Diskmere/EditModel.h"

#include <algorithm>

EditModel::EditModel(QByteArray server)
    : server_(std::move(server))
    , bytes_(server_)
{
}

void EditModel::write(qint64 offset, const QByteArray& data)
{
    // Growing first zeroes the gap: with 10 bytes, writing 4 at offset 20 gives 24 bytes, and 10
    // to 19 are zero. The offset must not be negative.
    if (offset + data.size() > bytes_.size())
        resize(offset + data.size());
    std::copy(data.cbegin(), data.cend(), bytes_.begin() + offset);
}

void EditModel::resize(qint64 size)
{
    const qint64 old = bytes_.size();
    bytes_.resize(size);
    // QByteArray leaves added bytes uninitialised, so they are zeroed here.
    if (size > old)
        std::fill(bytes_.begin() + old, bytes_.end(), '\0');
}

void EditModel::reserve(qint64 offset, qint64 length, bool keepSize)
{
    if (!keepSize && offset + length > bytes_.size())
        resize(offset + length);
}

QByteArray EditModel::uploadedFrom(const QByteArray& cacheFile, const QByteArray& bitmap) const
{
    QByteArray result = cacheFile;
    for (qint64 block = 0; block < bitmap.size(); ++block) {
        if (bitmap.at(block) != '0')
            continue;
        const qint64 start = block * kBlockSize;
        // The copy stops at the shorter of cache and server. For block 1 with 80000 cache bytes
        // and 100000 server bytes it covers 65536 to 79999. A block wholly past the server's end
        // keeps the cache bytes.
        const qint64 end = std::min({start + kBlockSize, qint64(result.size()), qint64(server_.size())});
        if (start < end)
            std::copy(server_.cbegin() + start, server_.cbegin() + end, result.begin() + start);
    }
    return result;
}

qint64 EditModel::firstDifference(const QByteArray& got, const QByteArray& expected)
{
    const qint64 common = std::min(got.size(), expected.size());
    const auto mismatch = std::mismatch(got.cbegin(), got.cbegin() + common, expected.cbegin());
    if (mismatch.first != got.cbegin() + common)
        return mismatch.first - got.cbegin();
    return got.size() == expected.size() ? -1 : common;
}
