// Password encryption with the server's public key: what the local server can decrypt, the length limit
// taken from the key, and a missing or broken key file.
#include "session/QelRSA.h"

#include "docserver/ServerContext.h"
#include "tests/session/rest_fixture.h"

#include <gtest/gtest.h>

namespace {

class QelRSATest : public ::testing::Test {
protected:
    void SetUp() override { qputenv("DORVANE_PUBLIC_KEY_FILE", server.server().publicKeyPath().toUtf8()); }
    void TearDown() override { qunsetenv("DORVANE_PUBLIC_KEY_FILE"); }

    std::optional<QByteArray> decrypt(const QByteArray& cipher)
    {
        return server.server().context().passwordKey.decryptBase64(cipher.toBase64());
    }

    RestTest::LocalServer server;
};

} // namespace

TEST_F(QelRSATest, TheServerDecryptsWhatTheClientEncrypts)
{
    QelRSA rsa;
    ASSERT_TRUE(rsa.isValid());
    for (const QString& password : {QStringLiteral("secret"), QStringLiteral("pässwörd-密码"), QString()}) {
        const auto cipher = rsa.encryptWithString(password);
        ASSERT_TRUE(cipher) << password.toStdString();
        EXPECT_EQ(decrypt(*cipher), password.toUtf8()) << password.toStdString();
    }
    // PKCS#1 v1.5 is randomised: the same password never gives the same cipher text twice.
    EXPECT_NE(rsa.encryptWithString(QStringLiteral("secret")), rsa.encryptWithString(QStringLiteral("secret")));
}

TEST_F(QelRSATest, TheLimitComesFromTheKey)
{
    QelRSA rsa;
    ASSERT_TRUE(rsa.isValid());
    const auto probe = rsa.encryptWithData("x");
    ASSERT_TRUE(probe);
    // The cipher text is one block of the key; the plain text may fill it but for the padding.
    EXPECT_EQ(rsa.maxPlainLen(), probe->size() - 12);

    const QByteArray longest(rsa.maxPlainLen(), 'a');
    const auto fits = rsa.encryptWithData(longest);
    ASSERT_TRUE(fits);
    EXPECT_EQ(decrypt(*fits), longest);

    EXPECT_FALSE(rsa.encryptWithData(longest + 'a'));
    EXPECT_TRUE(TestSupport::logContains(QStringLiteral("content(%1) is too long, must < %2").arg(longest.size() + 1).arg(longest.size())));
    // The limit counts UTF-8 bytes, not characters.
    const QString wide(int(rsa.maxPlainLen() / 3) + 1, QChar(0x5BC6));
    EXPECT_FALSE(rsa.encryptWithString(wide));
}

TEST_F(QelRSATest, MissingOrBrokenKeyFile)
{
    TestSupport::ScratchFolder folder;
    qputenv("DORVANE_PUBLIC_KEY_FILE", folder.filePath(QStringLiteral("absent.der")).toUtf8());
    QelRSA missing;
    EXPECT_FALSE(missing.isValid());
    EXPECT_FALSE(missing.encryptWithString(QStringLiteral("secret")));
    EXPECT_TRUE(TestSupport::logContains(QStringLiteral("Can not find pub.der")));

    const QString broken = folder.filePath(QStringLiteral("broken.der"));
    ASSERT_TRUE(TestSupport::writeFile(broken, "not a certificate"));
    qputenv("DORVANE_PUBLIC_KEY_FILE", broken.toUtf8());
    QelRSA unreadable;
    EXPECT_FALSE(unreadable.isValid());
    EXPECT_TRUE(TestSupport::logContains(QStringLiteral("Can not read certificate from pub.der")));
}

TEST(QelRSAPath, TheInstallsResourceUnlessTheSettingNamesAnother)
{
    qunsetenv("DORVANE_PUBLIC_KEY_FILE");
    EXPECT_TRUE(QelRSA::publicKeyPath().endsWith(QStringLiteral("/public_key.der")));
    qputenv("DORVANE_PUBLIC_KEY_FILE", "/somewhere/key.der");
    EXPECT_EQ(QelRSA::publicKeyPath(), QStringLiteral("/somewhere/key.der"));
    qunsetenv("DORVANE_PUBLIC_KEY_FILE");
}
