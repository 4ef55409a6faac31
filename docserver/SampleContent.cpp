/*
 * Computes a repeatable byte stream from a seed and a position, into memory or a file. Both public
 * functions use fill(), which depends only on absolute offsets, so separately produced ranges fit
 * together exactly.
 */
#include "docserver/SampleContent.h"

#include <QFile>
#include <algorithm>
#include <cstring>

namespace SampleContent {
namespace {

// The finaliser of splitmix64: every input word gives a well-mixed output word.
quint64 mix(quint64 x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

void fill(char* out, quint64 seed, qint64 offset, qint64 length)
{
    qint64 i = 0;
    while (i < length) {
        const qint64 position = offset + i;
        const quint64 word = mix(seed + quint64(position / 8));
        // Taking the bytes by shifts, lowest first, gives the same stream on machines of either
        // byte order.
        unsigned char wordBytes[8];
        for (int b = 0; b < 8; ++b)
            wordBytes[b] = static_cast<unsigned char>(word >> (8 * b));
        // Only the first word can start in the middle. Offset 5 with length 10 takes 3 bytes from
        // word 0, then 7 from word 1.
        const int start = int(position % 8);
        const qint64 take = std::min<qint64>(8 - start, length - i);
        std::memcpy(out + i, wordBytes + start, size_t(take));
        i += take;
    }
}

} // namespace

QByteArray bytes(quint64 seed, qint64 offset, qint64 length)
{
    QByteArray out(length, Qt::Uninitialized);
    fill(out.data(), seed, offset, length);
    return out;
}

bool writeFile(const QString& path, quint64 seed, qint64 size, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    constexpr qint64 chunk = 1 << 20;
    QByteArray buffer(chunk, Qt::Uninitialized);
    for (qint64 offset = 0; offset < size; offset += chunk) {
        // The last chunk may be shorter; a size of 0 skips the loop and leaves an empty file.
        const qint64 length = std::min(chunk, size - offset);
        fill(buffer.data(), seed, offset, length);
        if (file.write(buffer.constData(), length) != length) {
            if (error)
                *error = QStringLiteral("cannot write %1").arg(path);
            return false;
        }
    }
    // QFile buffers writes, so a full disk may only show when the rest is flushed.
    return file.flush();
}

} // namespace SampleContent
