/*
 * Makes a CA trusted by browser engines by running the certutil tool on the NSS database in the
 * home folder. trustCaForBrowsers checks the certificate file, has ensureNssDatabase make the
 * database if needed, and then adds the CA. Both go through runCertutil, whose printed output
 * becomes the error text.
 */
#include "tests/support/BrowserTrust.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace TestSupport {

QString nssDatabaseFolder()
{
    return QDir::homePath() + QStringLiteral("/.pki/nssdb");
}

int runCertutil(const QStringList& arguments, QString* output)
{
    QProcess certutil;
    // Merged so that certutil's error messages reach the output too.
    certutil.setProcessChannelMode(QProcess::MergedChannels);
    certutil.start(QStringLiteral("certutil"), QStringList{QStringLiteral("-d"), QStringLiteral("sql:") + nssDatabaseFolder()} + arguments);
    // A missing program already fails at the start, so the 30 seconds are not waited out.
    const bool finished = certutil.waitForStarted(10000) && certutil.waitForFinished(30000);
    if (output)
        *output = QString::fromLocal8Bit(certutil.readAll()) + (finished ? QString() : certutil.errorString());
    if (!finished) {
        certutil.kill();
        // Gives the killed process up to a second to end before the QProcess is destroyed.
        certutil.waitForFinished(1000);
        return -1;
    }
    // After a crash the exit code has no meaning, so -1 is returned.
    return certutil.exitStatus() == QProcess::NormalExit ? certutil.exitCode() : -1;
}

namespace {

bool fail(QString* error, const QString& what, const QString& detail)
{
    if (error)
        *error = what + QStringLiteral(": ") + detail.trimmed();
    return false;
}

} // namespace

bool ensureNssDatabase(QString* error)
{
    // cert9.db is the certificate file of the "sql:" format that runCertutil asks for.
    if (QFile::exists(nssDatabaseFolder() + QStringLiteral("/cert9.db")))
        return true;
    if (!QDir().mkpath(nssDatabaseFolder()))
        return fail(error, QStringLiteral("cannot make the NSS database folder"), nssDatabaseFolder());
    QString output;
    if (runCertutil({QStringLiteral("-N"), QStringLiteral("--empty-password")}, &output) != 0)
        return fail(error, QStringLiteral("certutil cannot make the NSS database"), output);
    return true;
}

bool trustCaForBrowsers(const QString& caFile, QString* error, const QString& nickname)
{
    if (!QFile::exists(caFile))
        return fail(error, QStringLiteral("no CA certificate"), caFile);
    if (!ensureNssDatabase(error))
        return false;
    // "C,,": a CA trusted to issue TLS server certificates (not mail or code signing).
    QString output;
    if (runCertutil({QStringLiteral("-A"), QStringLiteral("-n"), nickname, QStringLiteral("-t"), QStringLiteral("C,,"),
                     QStringLiteral("-i"), caFile},
                    &output)
        != 0)
        return fail(error, QStringLiteral("certutil cannot add the CA"), output);
    return true;
}

} // namespace TestSupport
