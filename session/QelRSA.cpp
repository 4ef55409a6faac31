/*
 * Loads an RSA public key from a DER certificate and encrypts short data with it through OpenSSL.
 * The constructor does all the loading and leaves the key null on any failure, which the
 * encrypting methods turn into an empty optional. The object owns the key until its destructor,
 * and each encryption makes its own context.
 */
#include "session/QelRSA.h"

#include "platform/Log.h"
#include "platform/Paths.h"

#include <QFile>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace {

// The PKCS#1 v1.5 padding takes 11 bytes of a block; one more is kept free, as the server expects.
constexpr qsizetype kPaddingReserve = 12;

} // namespace

// The variable is returned without a check that the file exists; the constructor does that.
QString QelRSA::publicKeyPath()
{
    const QString configured = qEnvironmentVariable("DORVANE_PUBLIC_KEY_FILE");
    if (!configured.isEmpty())
        return configured;
    return Paths::resourcePath(QStringLiteral("public_key.der"));
}

QelRSA::QelRSA()
{
    const QString path = publicKeyPath();
    QFile file(path);
    if (path.isEmpty() || !file.exists()) {
        Log::write(QStringLiteral("Can not find pub.der"));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        Log::write(QStringLiteral("Can not read from pub.der"));
        return;
    }
    const QByteArray der = file.readAll();
    // d2i_X509 moves the pointer it is given past the parsed bytes, so it gets this copy. The
    // array itself must outlive the call.
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    X509* certificate = der.isEmpty() ? nullptr : d2i_X509(nullptr, &bytes, long(der.size()));
    if (!certificate) {
        ERR_clear_error();
        Log::write(QStringLiteral("Can not read certificate from pub.der"));
        return;
    }
    // This returns a reference of its own, so the certificate can be freed at once while the key
    // stays valid.
    EVP_PKEY* key = X509_get_pubkey(certificate);
    X509_free(certificate);
    // A certificate may carry another kind of key, such as an elliptic curve one, which the RSA
    // padding cannot use. EVP_PKEY_free accepts null, so both cases share this branch.
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        ERR_clear_error();
        Log::write(QStringLiteral("SecTrustCopyPublicKey fail"));
        return;
    }
    publicKey_ = key;
    // A 2048-bit key has 256 bytes, which leaves 256 - 12 = 244 for the plain text. The lower
    // bound of 0 keeps a tiny key from giving a negative limit.
    maxPlainLen_ = std::max<qsizetype>(0, qsizetype(EVP_PKEY_get_size(key)) - kPaddingReserve);
}

QelRSA::~QelRSA()
{
    EVP_PKEY_free(publicKey_);
}

std::optional<QByteArray> QelRSA::encryptWithData(const QByteArray& data) const
{
    if (!publicKey_)
        return std::nullopt;
    // The limit itself is accepted: with 244, a text of 244 bytes passes and one of 245 is
    // refused.
    if (data.size() > maxPlainLen_) {
        Log::write(QStringLiteral("content(%1) is too long, must < %2").arg(data.size()).arg(maxPlainLen_));
        return std::nullopt;
    }
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(publicKey_, nullptr);
    const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
    size_t length = 0;
    std::optional<QByteArray> cipher;
    // The output size comes from the key (the first call asks for it), never from a fixed buffer.
    if (context && EVP_PKEY_encrypt_init(context) == 1 && EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1
        && EVP_PKEY_encrypt(context, nullptr, &length, in, size_t(data.size())) == 1) {
        // The first call reports the largest possible size. The second writes the real one into
        // length, so the array is cut to it afterwards.
        QByteArray out(qsizetype(length), Qt::Uninitialized);
        if (EVP_PKEY_encrypt(context, reinterpret_cast<unsigned char*>(out.data()), &length, in, size_t(data.size())) == 1) {
            out.resize(qsizetype(length));
            cipher = out;
        }
    }
    if (!cipher) {
        // Takes the oldest queued error for the log, then empties the thread's queue so that later
        // OpenSSL calls do not find stale entries.
        const unsigned long code = ERR_get_error();
        ERR_clear_error();
        Log::write(QStringLiteral("SecKeyEncrypt fail. Error Code: %1").arg(qulonglong(code)));
    }
    EVP_PKEY_CTX_free(context);
    return cipher;
}

std::optional<QByteArray> QelRSA::encryptWithString(const QString& text) const
{
    return encryptWithData(text.toUtf8());
}
