/*
 * Computes the digests of stored object files and keeps them in memory by path. ofObject and
 * prepare both end in ofPath, which answers from the kept map or reads the file once, feeding each
 * chunk to an MD5 of the whole and to Running. findObject narrows the candidates by size in the
 * database, then lets the caller's test judge their digests.
 */
#include "docserver/ContentDigests.h"

#include "docserver/ServerContext.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <mutex>
#include <thread>
#include <zlib.h>

namespace ContentDigests {

namespace {

// Size and modification time tell whether the digests still describe the file; a mismatch makes
// ofPath read it again and replace the entry.
struct Kept {
    qint64 size = -1;
    QDateTime modified;
    Digests digests;
};

std::mutex keptMutex;
// Never destroyed: a background computation may still run while the process ends.
QHash<QString, Kept>& kept()
{
    static auto* byPath = new QHash<QString, Kept>;
    return *byPath;
}

// The slice MD5 and the CRC-32 of a content read chunk by chunk.
class Running {
public:
    Running() : crc_(crc32(0L, Z_NULL, 0)) {}
    void add(QByteArrayView chunk)
    {
        // Only bytes below SliceLength count: a first chunk of 1,048,576 bytes gives the slice its
        // first 204,800, and later chunks give nothing.
        if (offset_ < SliceLength)
            slice_.addData(chunk.first(std::min<qint64>(chunk.size(), SliceLength - offset_)));
        crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(chunk.data()), uInt(chunk.size()));
        offset_ += chunk.size();
    }
    Digests result(const QByteArray& md5) const
    {
        // The CRC is padded to 8 digits, so 0x1A2B becomes "00001A2B".
        return Digests{QString::fromLatin1(slice_.result().toHex().toUpper()), QString::fromLatin1(md5.toHex().toUpper()),
                       QStringLiteral("%1").arg(qulonglong(crc_), 8, 16, QLatin1Char('0')).toUpper()};
    }

private:
    QCryptographicHash slice_{QCryptographicHash::Md5};
    uLong crc_;
    qint64 offset_ = 0;
};

std::optional<Digests> keptFor(const QFileInfo& info)
{
    std::lock_guard guard(keptMutex);
    const auto found = kept().constFind(info.filePath());
    if (found != kept().constEnd() && found->size == info.size() && found->modified == info.lastModified())
        return found->digests;
    return std::nullopt;
}

// One computation at a time: a request for digests being made waits for them instead of reading again.
std::optional<Digests> ofPath(const QString& path)
{
    // Taken before keptMutex, which is not held while the file is read, so looking up kept digests
    // stays short.
    static std::mutex computing;
    std::lock_guard guard(computing);
    const QFileInfo info(path);
    if (const auto digests = keptFor(info))
        return digests;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash whole(QCryptographicHash::Md5);
    Running running;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1024 * 1024);
        if (chunk.isEmpty())
            break;
        whole.addData(chunk);
        running.add(chunk);
    }
    const Digests digests = running.result(whole.result());
    std::lock_guard keep(keptMutex);
    kept().insert(info.filePath(), Kept{info.size(), info.lastModified(), digests});
    return digests;
}

} // namespace

std::optional<Digests> ofObject(const ServerContext& context, const QString& object)
{
    return ofPath(context.objects.pathOf(object));
}

void prepare(const ServerContext& context, const QString& object)
{
    // The path is worked out before the thread starts, so the detached thread never touches the
    // context, which may be gone by then.
    std::thread([path = context.objects.pathOf(object)] { ofPath(path); }).detach();
}

QString findObject(ServerContext& context, qint64 length, const std::function<bool(const Digests&)>& test)
{
    QStringList objects;
    {
        // The lock covers only the listing of candidates; hashing large files under it would hold
        // up every other database user.
        auto guard = context.database.lock();
        Statement row = context.database.query(
            "SELECT DISTINCT object FROM documents WHERE kind = 3 AND size = ? AND object <> ''", {length});
        while (row.next())
            objects.append(row.text(0));
    }
    for (const QString& object : objects) {
        const auto digests = ofObject(context, object);
        if (digests && context.objects.size(object) == length && test(*digests))
            return object;
    }
    return {};
}

} // namespace ContentDigests
