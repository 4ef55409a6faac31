/*
 * Wraps OpenSSL's C calls for keys and X.509 certificates: it generates keys, converts keys and
 * certificates to and from PEM or DER, and builds signed certificates. The raw pointers passed in
 * are only borrowed, while the returned Key and Certificate own their object. Failure shows as an
 * empty QByteArray or a null owner, with the reason left in OpenSSL's per-thread error queue. Call
 * lastError() on the same thread before other OpenSSL work, since it reads that queue and empties
 * it.
 */
#include "docserver/OpenSsl.h"

#include "docserver/Identifiers.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

namespace OpenSsl {
namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

// The pointer from BIO_get_mem_data leads into the BIO's own buffer, so the bytes are copied out
// before the caller's Bio frees it.
QByteArray bioBytes(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(length));
}

// The value uses OpenSSL's configuration syntax, where a leading "critical," marks the extension
// critical. Key identifiers are computed from the two certificates in the context.
bool addExtension(X509* certificate, X509* issuer, int nid, const QByteArray& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData());
    if (!extension)
        return false;
    // X509_add_ext stores a copy (at the end, for -1), so the extension made here is freed whether
    // or not adding worked.
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

} // namespace

QString lastError()
{
    // ERR_get_error takes the oldest queued error; the clear drops the rest, so they cannot be
    // blamed for a later failure.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QStringLiteral("unknown OpenSSL error");
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

Key generateRsa(int bits)
{
    return Key(EVP_RSA_gen(static_cast<unsigned int>(bits)));
}

Key generateEc()
{
    return Key(EVP_EC_gen("P-256"));
}

QByteArray privateKeyPem(EVP_PKEY* key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    // With no cipher and no passphrase the PEM text is unencrypted, so the caller must store it
    // privately.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    return bioBytes(bio.get());
}

Key privateKeyFromPem(const QByteArray& pem)
{
    // This BIO reads the caller's bytes in place without copying them, so pem has to outlive it.
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    return Key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

QByteArray certificatePem(X509* certificate)
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1)
        return {};
    return bioBytes(bio.get());
}

QByteArray certificateDer(X509* certificate)
{
    // A null pointer makes i2d_X509 allocate the buffer itself, which is why it is copied and then
    // released with OPENSSL_free.
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    if (length <= 0)
        return {};
    QByteArray out(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return out;
}

Certificate certificateFromPem(const QByteArray& pem)
{
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    return Certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

Certificate makeCertificate(const CertificateRequest& request, EVP_PKEY* subjectKey, X509* issuerCertificate,
                            EVP_PKEY* issuerKey)
{
    Certificate certificate(X509_new());
    if (!certificate)
        return nullptr;
    X509* c = certificate.get();
    // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(c, 2);

    // A random positive 127-bit serial number, so a regenerated certificate never repeats one.
    QByteArray serialBytes = Identifiers::randomBytes(16);
    // Clearing the top bit (0xff becomes 0x7f) keeps the number's DER form within 16 bytes,
    // without an extra leading zero byte.
    serialBytes[0] = char(serialBytes[0] & 0x7f);
    BIGNUM* serial = BN_bin2bn(reinterpret_cast<const unsigned char*>(serialBytes.constData()), 16, nullptr);
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(c));
    BN_free(serial);

    // Validity starts an hour ago, so that a peer whose clock runs slightly behind accepts the
    // certificate. The end counts from now: 365 days give 31536000 seconds.
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), long(request.validDays) * 24 * 3600);
    X509_set_pubkey(c, subjectKey);

    X509_NAME* name = X509_get_subject_name(c);
    const QByteArray commonName = request.commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.constData()),
                               -1, -1, 0);
    // The issuer name has to equal the issuer's subject name, or verifiers cannot link the chain.
    X509_set_issuer_name(c, issuerCertificate ? X509_get_subject_name(issuerCertificate) : name);
    X509* issuer = issuerCertificate ? issuerCertificate : c;

    // The public key must be set by now, as "hash" is computed from it. When self-signed, the
    // authority identifier is read from this same certificate, so the subject identifier goes in
    // first.
    bool ok = addExtension(c, issuer, NID_subject_key_identifier, "hash");
    ok = ok && addExtension(c, issuer, NID_authority_key_identifier, "keyid:always");
    if (request.isAuthority) {
        // A pathlen of 0 lets this authority sign end certificates but no further authorities.
        ok = ok && addExtension(c, issuer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        ok = ok && addExtension(c, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && addExtension(c, issuer, NID_basic_constraints, "critical,CA:FALSE");
        ok = ok && addExtension(c, issuer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    }
    if (request.serverAuth)
        ok = ok && addExtension(c, issuer, NID_ext_key_usage, "serverAuth");
    QStringList alternativeNames;
    for (const QString& dns : request.dnsNames)
        alternativeNames.append(QStringLiteral("DNS:") + dns);
    for (const QString& ip : request.ipAddresses)
        alternativeNames.append(QStringLiteral("IP:") + ip);
    if (!alternativeNames.isEmpty())
        ok = ok && addExtension(c, issuer, NID_subject_alt_name, alternativeNames.join(QLatin1Char(',')).toLatin1());
    // Signing comes last because the signature covers all fields above. X509_sign returns the
    // signature's length, hence the test for a positive value.
    if (!ok || X509_sign(c, issuerKey, EVP_sha256()) <= 0)
        return nullptr;
    return certificate;
}

} // namespace OpenSsl
