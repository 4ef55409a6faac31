// When no keyring answers, the sign-in record stays usable in memory, every failure is logged with its
// reason (never with the token), and a token left in the file by an earlier writer stays there: it is
// removed from the file only once the keyring holds it. This program has no session bus from its start.
#include "platform/PropertyList.h"
#include "session/DVGlobeInformation.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

class KeyringUnavailable : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Before the first keyring call of the process: the connection to the bus is made once.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/dorvane-no-bus");
    }

    void SetUp() override { firstLine = TestSupport::logLines().size(); }

    // True when a line written during this test contains the text.
    bool loggedNow(const QString& text) const
    {
        const QStringList lines = TestSupport::logLines().mid(firstLine);
        for (const QString& line : lines) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

    bool tokenLogged(const QString& token) const { return TestSupport::logContains(token); }

    TestSupport::ScratchFolder folder;
    qsizetype firstLine = 0;
};

} // namespace

TEST_F(KeyringUnavailable, ALegacyTokenStaysInTheFileUntilTheKeyringTakesIt)
{
    const QString path = folder.filePath("dorvane.globe");
    const QVariantMap root{
        {"server", QVariantMap{{"server", "docs.example.com"}, {"authPort", "9999"}, {"filePort", "9124"}}},
        {"account", QVariantMap{{"name", "张三"}, {"userId", "user-42"}, {"tokenId", "legacy-token"}}}};
    ASSERT_TRUE(PropertyList::writeAtomically(path, root));
    const QByteArray before = TestSupport::readFile(path);

    const DVGlobeInformation writable(path, false);
    EXPECT_EQ(writable.account().tokenID(), QString("legacy-token"));
    EXPECT_TRUE(writable.isLogin());
    EXPECT_EQ(TestSupport::readFile(path), before);
    EXPECT_TRUE(loggedNow("ERROR: the keyring did not store the sign-in token: "));
    EXPECT_TRUE(loggedNow("ERROR: the sign-in token stays in " + path));
    EXPECT_FALSE(tokenLogged("legacy-token"));
}

TEST_F(KeyringUnavailable, AnUnreadableTokenCountsAsUnsetAndAnUpdateStillWritesTheFile)
{
    const QString path = folder.filePath("dorvane.globe");
    ASSERT_TRUE(PropertyList::writeAtomically(
        path, QVariantMap{{"server", QVariantMap()}, {"account", QVariantMap{{"name", "张三"}, {"userId", "user-42"}}}}));
    DVGlobeInformation record(path, false);
    EXPECT_TRUE(record.account().tokenID().isNull());
    EXPECT_EQ(record.account().userID(), QString("user-42"));
    EXPECT_TRUE(loggedNow("ERROR: the keyring did not give the sign-in token: "));

    record.setServer(DVGlobeServer("docs.example.com", "9999", "9124"));
    record.setAccount(DVGlobeAccount("张三", "user-42", "fresh-token"));
    record.update();
    EXPECT_TRUE(record.isLogin());
    EXPECT_EQ(PropertyList::readDictionary(path).value_or(QVariantMap()).value("account").toMap(),
              (QVariantMap{{"name", "张三"}, {"userId", "user-42"}}));
    EXPECT_FALSE(TestSupport::readFile(path).contains("fresh-token"));
    EXPECT_TRUE(loggedNow("ERROR: the keyring did not store the sign-in token: "));
    EXPECT_FALSE(tokenLogged("fresh-token"));
}
