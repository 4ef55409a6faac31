#pragma once
// Encrypts passwords for the document server: RSA with PKCS#1 v1.5 padding, with the server's public key
// taken from a DER X.509 certificate. The certificate is the resource "public_key.der" of the install,
// supplied by whoever deploys the client for a server; the environment variable DORVANE_PUBLIC_KEY_FILE
// names another file in its place (the local document server writes its own as <data>/public_key.der).
#include <QByteArray>
#include <QString>
#include <optional>

struct evp_pkey_st;

class QelRSA {
public:
    // Loads the key; isValid() tells whether that worked (failures are logged).
    QelRSA();
    ~QelRSA();
    QelRSA(const QelRSA&) = delete;
    QelRSA& operator=(const QelRSA&) = delete;

    // The certificate file in use: DORVANE_PUBLIC_KEY_FILE when set, else the install's resource.
    static QString publicKeyPath();

    bool isValid() const { return publicKey_ != nullptr; }
    // The largest plain text, in bytes, that one encryption accepts (0 without a key).
    qsizetype maxPlainLen() const { return maxPlainLen_; }

    // The cipher text (as long as the key's modulus), or an empty optional when there is no key, the
    // data is longer than maxPlainLen() or the encryption fails.
    std::optional<QByteArray> encryptWithData(const QByteArray& data) const;
    // encryptWithData of the text's UTF-8 bytes.
    std::optional<QByteArray> encryptWithString(const QString& text) const;

private:
    evp_pkey_st* publicKey_ = nullptr;
    qsizetype maxPlainLen_ = 0;
};
