/*
 * Signs requests for stored objects and checks them when they come back, using one secret that
 * must be loaded before either step. Signing and checking both go through the same private
 * function, so the text it authenticates has to stay identical on the two sides. A change to its
 * fields or their order makes every request already handed out fail.
 */
#include "docserver/UrlSigner.h"

#include "docserver/Identifiers.h"
#include "docserver/SecretFile.h"

#include <QDateTime>
#include <QLocale>
#include <openssl/evp.h>
#include <openssl/hmac.h>

bool UrlSigner::loadOrCreate(const QString& dataFolder, QString* error)
{
    const auto secret = SecretFile::readOrCreate(dataFolder + QStringLiteral("/object_signing_key"),
                                                 [] { return Identifiers::randomBytes(32); }, error);
    // A newly made key has 32 bytes; one read back with fewer than 16 is refused, and secret_
    // keeps its former value.
    if (!secret || secret->size() < 16) {
        // A message already set by the key file's reader is kept, being more precise than this
        // one.
        if (error && error->isEmpty())
            *error = QStringLiteral("the object signing key is unusable");
        return false;
    }
    secret_ = *secret;
    return true;
}

QByteArray UrlSigner::signature(const QString& method, const QString& objectKey, qint64 expiresAt,
                                const QString& date) const
{
    const QByteArray message =
        (method + QLatin1Char('\n') + objectKey + QLatin1Char('\n') + QString::number(expiresAt) + QLatin1Char('\n') + date)
            .toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret_.constData(), int(secret_.size()), reinterpret_cast<const unsigned char*>(message.constData()),
         size_t(message.size()), digest, &length);
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
}

UrlSigner::SignedRequest UrlSigner::sign(const QString& method, const QString& objectKey, qint64 expiresAt,
                                         const QString& baseUrl) const
{
    // The C locale keeps day and month names English whatever the system language, as in "Thu, 01
    // Jan 1970 00:00:00 GMT".
    const QString date = QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    SignedRequest request;
    request.method = method;
    // One arg() call with all four values fills the places in a single pass, so a "%3" inside an
    // object key is not replaced in turn.
    request.url = QStringLiteral("%1/v1/object/%2?expires=%3&signature=%4")
                      .arg(baseUrl, objectKey, QString::number(expiresAt),
                           QString::fromLatin1(signature(method, objectKey, expiresAt, date)));
    request.headerLines = {QString::fromLatin1(dateHeaderName()) + QStringLiteral(": ") + date};
    return request;
}

UrlSigner::Verdict UrlSigner::verify(const QString& method, const QString& objectKey, const QString& expires,
                                     const QString& signatureText, const QString& date) const
{
    bool ok = false;
    const qint64 expiresAt = expires.toLongLong(&ok);
    if (!ok)
        return Verdict::BadSignature;
    const QByteArray expected = signature(method, objectKey, expiresAt, date);
    if (!Identifiers::constantTimeEquals(expected, signatureText.toLatin1()))
        return Verdict::BadSignature;
    // Expiry is looked at only once the signature matches, so Expired is reported only for a
    // request signed here. The final second still counts: with expiresAt 1000 the request is Valid
    // at 1000 and Expired at 1001.
    return expiresAt < Identifiers::nowSeconds() ? Verdict::Expired : Verdict::Valid;
}
