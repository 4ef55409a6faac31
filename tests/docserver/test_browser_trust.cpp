// The local server's CA in the NSS database of the test's home: afterwards the database vouches for the
// server's certificate as a TLS server, as a browser engine reading it would.
#include "tests/docserver/docserver_fixture.h"

#include "tests/support/BrowserTrust.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace DocServerTest;
using TestSupport::runCertutil;

TEST(BrowserTrust, TheServersCaInTheHomesNssDatabaseVouchesForItsCertificate)
{
    TestServer t;
    const QString serverCertificate = QFileInfo(t.caFile()).path() + QStringLiteral("/server.pem");
    ASSERT_TRUE(QFile::exists(serverCertificate));
    QString output, error;
    ASSERT_TRUE(TestSupport::ensureNssDatabase(&error)) << "certutil (libnss3-tools) missing? " << error.toStdString();
    ASSERT_EQ(runCertutil({QStringLiteral("-A"), QStringLiteral("-n"), QStringLiteral("local server"),
                           QStringLiteral("-t"), QStringLiteral(",,"), QStringLiteral("-i"), serverCertificate}),
              0);
    const QStringList verifyAsTlsServer{QStringLiteral("-V"), QStringLiteral("-u"), QStringLiteral("V"),
                                        QStringLiteral("-n"), QStringLiteral("local server")};
    // Before: an issuer the database does not know.
    EXPECT_NE(runCertutil(verifyAsTlsServer, &output), 0) << output.toStdString();

    ASSERT_TRUE(TestSupport::trustCaForBrowsers(t.caFile(), &error)) << error.toStdString();
    // Adding it again (a second test step, a restarted server) is harmless.
    ASSERT_TRUE(TestSupport::trustCaForBrowsers(t.caFile(), &error)) << error.toStdString();

    EXPECT_EQ(runCertutil({QStringLiteral("-L")}, &output), 0);
    EXPECT_TRUE(output.contains(QRegularExpression(QStringLiteral("Dorvane local document server CA\\s+C,,"))))
        << output.toStdString();
    EXPECT_EQ(runCertutil(verifyAsTlsServer, &output), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("certificate is valid"))) << output.toStdString();
}

TEST(BrowserTrust, AMissingCertificateIsAnError)
{
    QString error;
    EXPECT_FALSE(TestSupport::trustCaForBrowsers(QStringLiteral("/nonexistent/ca.pem"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("/nonexistent/ca.pem"))) << error.toStdString();
}
