// The sign-in window when no keyring answers (the session bus is gone for this program): the sign-in
// still succeeds, nothing of the account is remembered and the reason is logged; an earlier version's
// password stays in the settings, since there is nowhere safe to move it.
#include "app/AppDelegate.h"
#include "app/AppNotifications.h"
#include "app/LoginWindowController.h"
#include "app/RememberedAccount.h"
#include "app/UserDefaults.h"
#include "platform/NotificationCenter.h"
#include "session/DVGlobeInformation.h"
#include "tests/app/AppFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

class SignInWithoutKeyring : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Before the first keyring call of the process: the keyring is reached over this bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/dorvane-test-bus");
        DocServer& server = AppFixture::startServer();
        DVGlobeInformation& record = DVGlobeInformation::defaultGlobeInformation();
        record.setServer(DVGlobeServer(server.host(), QString::number(server.authPort()), QString::number(server.filePort())));
        record.update();
    }
    void SetUp() override
    {
        defaults().clear();
        defaults().sync();
    }
    static QSettings& defaults() { return UserDefaults::standardUserDefaults(); }

    AppDelegate delegate;
};

TEST_F(SignInWithoutKeyring, TheSignInSucceedsAndNothingOfTheAccountIsRemembered)
{
    int successes = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(NotificationLoginSuccess, &observer, [&](const QVariantMap&) { ++successes; });
    const qsizetype from = TestSupport::logLines().size();
    auto* controller = new LoginWindowController(&delegate);
    QWidget* window = controller->window();
    window->findChild<QLineEdit*>(QStringLiteral("txtUserName"))->setText(QStringLiteral("alice"));
    window->findChild<QLineEdit*>(QStringLiteral("txtPassword"))->setText(QStringLiteral("alice-password"));
    window->findChild<QCheckBox*>(QStringLiteral("btnRememberPassword"))->setChecked(true);
    window->findChild<QCheckBox*>(QStringLiteral("btnAutoLogin"))->setChecked(true);
    controller->loginBtn();
    EXPECT_EQ(successes, 1);
    EXPECT_FALSE(defaults().contains(UserDefaultKeyAccountName));
    EXPECT_EQ(defaults().value(UserDefaultKeyAutoLogin).toInt(), 0);
    EXPECT_EQ(AppFixture::logSince(from).filter(QStringLiteral("the account is not remembered")).size(), 1);
    for (const QString& line : AppFixture::logSince(from))
        EXPECT_FALSE(line.contains(QStringLiteral("alice-password"))) << line.toStdString();
}

TEST_F(SignInWithoutKeyring, AnEarlierVersionsPasswordStaysInTheSettings)
{
    const QString legacy = QString::fromLatin1(QByteArray("Carol-Secret-7").toBase64());
    defaults().setValue(UserDefaultKeyAccountName, QStringLiteral("carol"));
    defaults().setValue(UserDefaultKeyEncryptPassword, legacy);
    const RememberedAccount account = RememberedAccount::read();
    EXPECT_EQ(defaults().value(UserDefaultKeyEncryptPassword).toString(), legacy);
    EXPECT_EQ(account.accountName(), QStringLiteral("carol"));
    QString password;
    EXPECT_FALSE(account.password(password));
}

} // namespace
