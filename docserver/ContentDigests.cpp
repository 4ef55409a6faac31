#include "docserver/ContentDigests.h"

#include "docserver/ServerContext.h"

#include <QCryptographicHash>
#include <QFile>
#include <zlib.h>

namespace ContentDigests {

std::optional<Digests> ofObject(const ServerContext& context, const QString& object)
{
    QFile file(context.objects.pathOf(object));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash slice(QCryptographicHash::Md5), whole(QCryptographicHash::Md5);
    uLong crc = crc32(0L, Z_NULL, 0);
    qint64 offset = 0;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(64 * 1024);
        if (chunk.isEmpty())
            break;
        if (offset < SliceLength)
            slice.addData(QByteArrayView(chunk).first(std::min<qint64>(chunk.size(), SliceLength - offset)));
        whole.addData(chunk);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.constData()), uInt(chunk.size()));
        offset += chunk.size();
    }
    return Digests{QString::fromLatin1(slice.result().toHex().toUpper()), QString::fromLatin1(whole.result().toHex().toUpper()),
                   QStringLiteral("%1").arg(qulonglong(crc), 8, 16, QLatin1Char('0')).toUpper()};
}

QString findObject(ServerContext& context, qint64 length, const std::function<bool(const Digests&)>& test)
{
    QStringList objects;
    {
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
