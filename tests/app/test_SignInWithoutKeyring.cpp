// The sign-in window when no keyring answers (the session bus is gone for this program): the sign-in
// does not begin, since its token could not be kept; an alert names what is missing, the user stays
// signed out and nothing tries again on its own. An earlier version's password stays in the settings,
// since there is nowhere safe to move it.
#include "app/AppDelegate.h"
#include "app/AppNotifications.h"
#include "app/LoginWindowController.h"
#include "app/RememberedAccount.h"
#include "app/UserDefaults.h"
#include "docserver/RequestLog.h"
#include "platform/NotificationCenter.h"
#include "session/DVGlobeInformation.h"
#include "session/Localization.h"
#include "tests/app/AppFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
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

TEST_F(SignInWithoutKeyring, AnAlertNamesTheSecretServiceAndTheUserStaysSignedOut)
{
    ButtonAnswers alerts;
    int successes = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(NotificationLoginSuccess, &observer, [&](const QVariantMap&) { ++successes; });
    const qsizetype from = TestSupport::logLines().size();
    const qsizetype signInsBefore = AppFixture::server().requestLog().entriesFor(QStringLiteral("auth1.getnew")).size();
    auto* controller = new LoginWindowController(&delegate);
    QWidget* window = controller->window();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !controller->isBusy(); }, 30000));
    window->findChild<QLineEdit*>(QStringLiteral("txtUserName"))->setText(QStringLiteral("alice"));
    window->findChild<QLineEdit*>(QStringLiteral("txtPassword"))->setText(QStringLiteral("alice-password"));
    window->findChild<QCheckBox*>(QStringLiteral("btnRememberPassword"))->setChecked(true);
    window->findChild<QCheckBox*>(QStringLiteral("btnAutoLogin"))->setChecked(true);
    // Each try gets one alert and nothing more: no sign-in, no loop back into another try.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        controller->loginBtn();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !controller->isBusy(); }, 30000));
        QTest::qWait(300);
        ASSERT_EQ(alerts.texts.size(), attempt);
    }
    EXPECT_EQ(successes, 0);
    EXPECT_EQ(AppFixture::server().requestLog().entriesFor(QStringLiteral("auth1.getnew")).size(), signInsBefore);
    EXPECT_FALSE(DVGlobeInformation::defaultGlobeInformation().snapshot().isLogin());
    EXPECT_FALSE(defaults().contains(UserDefaultKeyAccountName));
    const QLabel* shown = window->findChild<QLabel*>(QStringLiteral("txtErrorMessage"));
    EXPECT_FALSE(shown->isHidden());
    EXPECT_EQ(shown->text(), alerts.texts.first());
    EXPECT_EQ(AppFixture::logSince(from).filter(QStringLiteral("no keyring answers")).size(), 2);
    for (const QString& line : AppFixture::logSince(from))
        EXPECT_FALSE(line.contains(QStringLiteral("alice-password"))) << line.toStdString();
}

TEST_F(SignInWithoutKeyring, TheAlertSaysWhatIsMissingInEveryLanguage)
{
    for (const auto language : {Localization::Language::SimplifiedChinese, Localization::Language::TraditionalChinese,
                                Localization::Language::English}) {
        Localization::setLanguage(language);
        const QString informative = Localization::text(QStringLiteral("LoginWindowController"), QStringLiteral("NoKeyringMessage"));
        EXPECT_TRUE(informative.contains(QStringLiteral("Secret Service"))) << informative.toStdString();
        EXPECT_TRUE(informative.contains(QStringLiteral("GNOME Keyring"))) << informative.toStdString();
        EXPECT_NE(Localization::text(QStringLiteral("LoginWindowController"), QStringLiteral("NoKeyringTitle")), QStringLiteral("NoKeyringTitle"));
    }
    Localization::setLanguage(std::nullopt);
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
