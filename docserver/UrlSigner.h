#pragma once
// Ready-signed object requests. The file service hands out a method, a URL to the server's own object
// endpoint and header lines; the URL carries its expiry and an HMAC-SHA256 over the method, the object
// key, the expiry and the date header line, made with a secret of this server (<data>/object_signing_key,
// mode 0600). The object endpoint recomputes it and compares in constant time.
#include <QByteArray>
#include <QString>
#include <QStringList>

class UrlSigner {
public:
    bool loadOrCreate(const QString& dataFolder, QString* error);

    struct SignedRequest {
        QString method;
        QString url;
        QStringList headerLines; // "name: value"
    };

    // The request for the object, valid until expiresAt (seconds since 1970). baseUrl is
    // "https://host:port" of the file service.
    SignedRequest sign(const QString& method, const QString& objectKey, qint64 expiresAt, const QString& baseUrl) const;

    enum class Verdict { Valid, Expired, BadSignature };
    Verdict verify(const QString& method, const QString& objectKey, const QString& expires, const QString& signature,
                   const QString& date) const;

    // The header that carries the signing date.
    static QByteArray dateHeaderName() { return QByteArrayLiteral("x-dorvane-date"); }

private:
    QByteArray signature(const QString& method, const QString& objectKey, qint64 expiresAt, const QString& date) const;

    QByteArray secret_;
};
