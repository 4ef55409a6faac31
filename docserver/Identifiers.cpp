/*
 * Supplies random values, clock readings, hashes and comparisons to the rest of the server,
 * keeping no state.
 */
#include "docserver/Identifiers.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace Identifiers {

QByteArray randomBytes(int byteCount)
{
    QByteArray bytes(byteCount, Qt::Uninitialized);
    // The buffer starts uninitialised, so a failure ends the process instead of handing out
    // unfilled bytes.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), byteCount) != 1)
        qFatal("docserver: the system's random source failed");
    return bytes;
}

QString randomHex(int byteCount)
{
    return QString::fromLatin1(randomBytes(byteCount).toHex());
}

qint64 nowMicroseconds()
{
    // The clock counts milliseconds, so the last three digits are 0.
    return QDateTime::currentMSecsSinceEpoch() * 1000;
}

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

QString sha256Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    // CRYPTO_memcmp takes one length, so unequal sizes must be turned away first.
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace Identifiers
