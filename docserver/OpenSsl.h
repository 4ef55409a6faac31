#pragma once
// Small owners of OpenSSL objects and the certificate chores the server's key files share.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace OpenSsl {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Certificate = std::unique_ptr<X509, X509Free>;

// The last OpenSSL error as text (and the error queue emptied).
QString lastError();

Key generateRsa(int bits);
Key generateEc();

QByteArray privateKeyPem(EVP_PKEY* key);
Key privateKeyFromPem(const QByteArray& pem);
QByteArray certificatePem(X509* certificate);
QByteArray certificateDer(X509* certificate);
Certificate certificateFromPem(const QByteArray& pem);

struct CertificateRequest {
    QString commonName;
    int validDays = 365;
    bool isAuthority = false;
    QStringList dnsNames;    // subject alternative names
    QStringList ipAddresses; // subject alternative names
    bool serverAuth = false; // extended key usage
};

// A certificate for the subject key, signed by the issuer (its certificate and key); self-signed when
// no issuer certificate is given (the issuer key is then the subject key).
Certificate makeCertificate(const CertificateRequest& request, EVP_PKEY* subjectKey, X509* issuerCertificate,
                            EVP_PKEY* issuerKey);

} // namespace OpenSsl
