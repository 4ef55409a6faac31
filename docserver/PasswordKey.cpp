/*
 * Loads the server's RSA key from the data folder, or makes and saves one, and sees to it that a
 * certificate with the public key lies beside it. decryptBase64() then uses the key in memory, so
 * loadOrCreate() has to succeed first; until then it gives an empty optional.
 */
#include "docserver/PasswordKey.h"

#include "docserver/SecretFile.h"

#include <QFile>
#include <QSaveFile>
#include <openssl/err.h>
#include <openssl/rsa.h>

bool PasswordKey::loadOrCreate(const QString& dataFolder, QString* error)
{
    const QString privatePath = dataFolder + QStringLiteral("/password_key.pem");
    publicKeyPath_ = dataFolder + QStringLiteral("/public_key.der");
    QString readError;
    const auto pem = SecretFile::read(privatePath, &readError);
    // A read error must stop here: going on would make a new key and write it over the existing
    // one.
    if (!readError.isEmpty()) {
        if (error)
            *error = readError;
        return false;
    }
    if (pem) {
        key_ = OpenSsl::privateKeyFromPem(*pem);
    } else {
        key_ = OpenSsl::generateRsa(2048);
        if (key_ && !SecretFile::write(privatePath, OpenSsl::privateKeyPem(key_.get()), error))
            return false;
        // A certificate left from an earlier key would make clients encrypt for a key the server
        // no longer has, so it is removed and made anew below.
        QFile::remove(publicKeyPath_);
    }
    if (!key_) {
        if (error)
            *error = QStringLiteral("cannot read or make the password key: %1").arg(OpenSsl::lastError());
        return false;
    }
    // An existing certificate is kept; if it is deleted, the next start writes a new one for the
    // same key.
    if (QFile::exists(publicKeyPath_))
        return true;
    OpenSsl::CertificateRequest request;
    request.commonName = QStringLiteral("Dorvane local document server password key");
    request.validDays = 3650;
    OpenSsl::Certificate certificate = OpenSsl::makeCertificate(request, key_.get(), nullptr, key_.get());
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
    // partial certificate.
    QSaveFile file(publicKeyPath_);
    const QByteArray der = certificate ? OpenSsl::certificateDer(certificate.get()) : QByteArray();
    if (der.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(der) != der.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(publicKeyPath_);
        return false;
    }
    return true;
}

std::optional<QByteArray> PasswordKey::decryptBase64(const QByteArray& base64) const
{
    // Surrounding white space is tolerated, but an invalid character inside rejects the whole
    // text.
    const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() || !key_)
        return std::nullopt;
    const QByteArray cipher = decoded.decoded;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key_.get(), nullptr);
    if (!context)
        return std::nullopt;
    std::optional<QByteArray> result;
    size_t length = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(cipher.constData());
    // The first decrypt call, without an output buffer, only gives the largest possible size: 256
    // bytes for a 2048-bit key. The second call sets the real length, to which the buffer is then
    // cut.
    if (EVP_PKEY_decrypt_init(context) == 1 && EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1
        && EVP_PKEY_decrypt(context, nullptr, &length, in, size_t(cipher.size())) == 1) {
        QByteArray plain(qsizetype(length), Qt::Uninitialized);
        if (EVP_PKEY_decrypt(context, reinterpret_cast<unsigned char*>(plain.data()), &length, in,
                             size_t(cipher.size()))
            == 1) {
            plain.resize(qsizetype(length));
            result = plain;
        }
    }
    EVP_PKEY_CTX_free(context);
    // Errors of a failed decryption are discarded, so that a later lastError() on this thread does
    // not report them.
    ERR_clear_error();
    return result;
}
