/*
 * Sets up the key and certificate files of a TLS server in one folder. It loads a certificate
 * authority, or makes and saves one, and then signs a newly generated server certificate with it
 * on each call. The path methods build on the folder stored here, so they give usable paths only
 * after loadOrCreate() has run.
 */
#include "docserver/TlsIdentity.h"

#include "docserver/OpenSsl.h"
#include "docserver/SecretFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

// QSaveFile writes to a temporary file and puts it in place only on commit, so a failed or short
// write leaves an earlier file as it was.
bool writePublicFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// Returns false in every case, so a caller can report and leave in one statement; a null error
// just drops the text.
bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool TlsIdentity::loadOrCreate(const QString& folder, const QString& host, QString* error)
{
    // Has to be set first, because the path methods used below build on it.
    folder_ = folder;
    if (!QDir().mkpath(folder))
        return fail(error, QStringLiteral("cannot make %1").arg(folder));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString caKeyPath = folder + QStringLiteral("/ca.key");
    OpenSsl::Key caKey;
    OpenSsl::Certificate caCertificate;
    QString readError;
    const auto caKeyPem = SecretFile::read(caKeyPath, &readError);
    // A reported read error ends the call here instead of falling through to the branch that makes
    // a new authority. Clients that trust the old ca.pem would reject certificates issued by a new
    // one.
    if (!readError.isEmpty())
        return fail(error, readError);
    // Both files are needed. If either is missing, a new pair is made and written over the one
    // that is left.
    if (caKeyPem && QFile::exists(caCertificatePath())) {
        caKey = OpenSsl::privateKeyFromPem(*caKeyPem);
        QFile file(caCertificatePath());
        if (file.open(QIODevice::ReadOnly))
            caCertificate = OpenSsl::certificateFromPem(file.readAll());
        if (!caKey || !caCertificate)
            return fail(error, QStringLiteral("cannot read the certificate authority in %1").arg(folder));
    } else {
        caKey = OpenSsl::generateEc();
        OpenSsl::CertificateRequest request;
        request.commonName = QStringLiteral("Dorvane local document server CA");
        request.validDays = 3650;
        request.isAuthority = true;
        // The authority signs itself: there is no issuer certificate to pass, and its own key does
        // the signing.
        if (caKey)
            caCertificate = OpenSsl::makeCertificate(request, caKey.get(), nullptr, caKey.get());
        // Also catches a key that could not be generated, since the certificate step is skipped
        // then and the certificate stays empty.
        if (!caCertificate)
            return fail(error, QStringLiteral("cannot make the certificate authority: %1").arg(OpenSsl::lastError()));
        if (!SecretFile::write(caKeyPath, OpenSsl::privateKeyPem(caKey.get()), error))
            return false;
        if (!writePublicFile(caCertificatePath(), OpenSsl::certificatePem(caCertificate.get())))
            return fail(error, QStringLiteral("cannot write %1").arg(caCertificatePath()));
    }

    OpenSsl::CertificateRequest request;
    request.commonName = QStringLiteral("localhost");
    request.validDays = 397;
    request.serverAuth = true;
    request.dnsNames = {QStringLiteral("localhost")};
    request.ipAddresses = {QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
    // A host given by the operator is named too (the wildcard addresses name no host).
    static const QRegularExpression ipv4(QStringLiteral("^[0-9]{1,3}(\\.[0-9]{1,3}){3}$"));
    const bool isAddress = ipv4.match(host).hasMatch() || host.contains(QLatin1Char(':'));
    if (!host.isEmpty() && host != QLatin1String("0.0.0.0") && host != QLatin1String("::")) {
        QStringList& names = isAddress ? request.ipAddresses : request.dnsNames;
        if (!names.contains(host))
            names.append(host);
    }
    OpenSsl::Key serverKey = OpenSsl::generateEc();
    OpenSsl::Certificate serverCertificate;
    if (serverKey)
        serverCertificate = OpenSsl::makeCertificate(request, serverKey.get(), caCertificate.get(), caKey.get());
    if (!serverCertificate)
        return fail(error, QStringLiteral("cannot make the server certificate: %1").arg(OpenSsl::lastError()));
    if (!SecretFile::write(serverKeyPath(), OpenSsl::privateKeyPem(serverKey.get()), error))
        return false;
    if (!writePublicFile(serverCertificatePath(), OpenSsl::certificatePem(serverCertificate.get())))
        return fail(error, QStringLiteral("cannot write %1").arg(serverCertificatePath()));
    return true;
}
