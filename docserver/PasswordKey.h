#pragma once
// The key pair of the password encryption. Clients encrypt the password with the public key (RSA,
// PKCS#1 v1.5) and send it Base64-encoded; the server decrypts it with the private key. Made on first
// start: the private key stays in <data>/password_key.pem (mode 0600); the public key is written as a
// self-signed X.509 certificate in DER form, <data>/public_key.der, the form of the client's key file.
#include "docserver/OpenSsl.h"

#include <QByteArray>
#include <QString>
#include <optional>

class PasswordKey {
public:
    bool loadOrCreate(const QString& dataFolder, QString* error);

    QString publicKeyPath() const { return publicKeyPath_; }
    // The plain text of a Base64-encoded cipher text; empty optional when it does not decrypt.
    std::optional<QByteArray> decryptBase64(const QByteArray& base64) const;

private:
    OpenSsl::Key key_;
    QString publicKeyPath_;
};
