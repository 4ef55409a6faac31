#pragma once
// The server's HTTPS identity. On first start the server makes a certificate authority of its own in
// <data>/tls (ca.pem, ca.key); at every start it issues a fresh server certificate from it that names
// localhost, 127.0.0.1, ::1 and the listening host. Clients trust ca.pem through their CA-file setting;
// nobody needs to switch verification off. Private keys are kept with mode 0600.
#include <QString>

class TlsIdentity {
public:
    bool loadOrCreate(const QString& folder, const QString& host, QString* error);

    QString caCertificatePath() const { return folder_ + QStringLiteral("/ca.pem"); }
    QString serverCertificatePath() const { return folder_ + QStringLiteral("/server.pem"); }
    QString serverKeyPath() const { return folder_ + QStringLiteral("/server.key"); }

private:
    QString folder_;
};
