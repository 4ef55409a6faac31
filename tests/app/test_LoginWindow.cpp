// The password sign-in window against the local server and the launcher's keyring: the failure texts,
// the lock time, the change-password alert, the remembered account (and that its password is in no
// file and no log line), automatic sign-in, the form variants of the server configuration and the shake.
#include "app/AppDelegate.h"
#include "app/AppNotifications.h"
#include "app/ChangePasswordWindowOpener.h"
#include "app/LoginWindowController.h"
#include "app/RememberedAccount.h"
#include "app/UserDefaults.h"
#include "app/WindowShake.h"
#include "docserver/AccountStore.h"
#include "docserver/FaultInjector.h"
#include "docserver/RequestLog.h"
#include "platform/Keychain.h"
#include "platform/NotificationCenter.h"
#include "session/DVGlobeInformation.h"
#include "session/DVNetworking.h"
#include "session/Localization.h"
#include "session/NeedModifyPassword.h"
#include "tests/app/AppFixture.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The tests drive the real sign-in controller against the local server, then compare what the
// window shows with what the server logged, the settings hold and the keyring stores. The fixture
// resets settings, keyring entries and language before each test, since these outlive a
// controller. A window asks for the server configuration as it is made, so faults for that request
// must be added before makeController(). Server calls end through the event loop, so the helpers
// wait until the controller is idle before anything is checked.
const QString kMessages = QStringLiteral("Messages");

// Calls the static failureText directly, so no window or server is needed. The language is fixed
// first because the expected phrases are Chinese.
TEST(LoginFailureText, ByTableAndLockTime)
{
    Localization::setLanguage(Localization::Language::SimplifiedChinese);
    // The default lock time is a null string, which leaves the key out of the info map altogether.
    // That is how the case without a lock time differs from the one with "30".
    const auto error = [](qint64 code, const QString& lockTime = {}) {
        QVariantMap info;
        if (!lockTime.isNull())
            info.insert(DVErrorKeyLockTime, lockTime);
        return DVError(DVServerErrorDomain, code, QStringLiteral("服务器的描述"), info);
    };
    const QString locked = Localization::text(kMessages, QStringLiteral("401020"));
    // The lock-time case below replaces this phrase. If the table's text lacked it, replace()
    // would change nothing and the case would expect the plain lock text.
    ASSERT_TRUE(locked.contains(QStringLiteral("一小时")));
    const struct {
        const char* what;
        DVError error;
        QString text;
    } cases[] = {
        {"in Messages", error(401003), Localization::text(kMessages, QStringLiteral("401003"))},
        {"only in BackUpMessages", error(400012), Localization::text(QStringLiteral("BackUpMessages"), QStringLiteral("400012"))},
        {"in neither", error(499999), Localization::text(kMessages, QStringLiteral("LoginFailedBy")) + QStringLiteral("服务器的描述")},
        {"locked with a lock time", error(401020, QStringLiteral("30")), QString(locked).replace(QStringLiteral("一小时"), QStringLiteral("30分钟"))},
        {"locked without a lock time", error(401020), locked},
        {"a lock time on another code", error(401003, QStringLiteral("30")), Localization::text(kMessages, QStringLiteral("401003"))},
    };
    // A lookup that finds nothing returns the key itself, so getting "400012" back shows that
    // Messages has no such entry and the text must come from BackUpMessages.
    EXPECT_EQ(Localization::text(kMessages, QStringLiteral("400012")), QStringLiteral("400012"))
        << "the BackUpMessages case needs a code Messages does not know";
    for (const auto& c : cases)
        EXPECT_EQ(LoginWindowController::failureText(c.error), c.text) << c.what;

    // The other languages' phrases.
    const struct {
        Localization::Language language;
        QString phrase;
    } languages[] = {{Localization::Language::TraditionalChinese, QStringLiteral("30分鐘")},
                     {Localization::Language::English, QStringLiteral("30 minutes")}};
    // The same error, 401020 with "30", must give the minutes in the wording of each language.
    for (const auto& l : languages) {
        Localization::setLanguage(l.language);
        EXPECT_TRUE(LoginWindowController::failureText(error(401020, QStringLiteral("30"))).contains(l.phrase)) << l.phrase.toStdString();
    }
    // Drops the explicit language, so later tests do not inherit English.
    Localization::setLanguage(std::nullopt);
}

// Stands in for the real opener and only counts the requests, so no second window appears during a
// test.
class ChangePasswordRecorder : public ChangePasswordWindowOpener {
public:
    void openChangePasswordWindow() override { ++opened; }
    int opened = 0;
};

class LoginWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        DocServer& server = AppFixture::startServer();
        // These accounts belong to this suite. The lock test uses dave alone, so his failed
        // attempts do not stand in the way of the tests that sign in as someone else.
        // ensureAccount returns the account with the userid that setPassword needs.
        for (const auto& [name, password] : {std::pair{"carol", "Carol-Secret-7"}, std::pair{"dave", "Dave-Secret-8"},
                                             std::pair{"erin", "Erin-Secret-9"}}) {
            Account wanted;
            wanted.account = QString::fromLatin1(name);
            wanted.name = wanted.account;
            const Account made = server.accounts().ensureAccount(wanted);
            server.accounts().setPassword(made.userid, password);
        }
    }
    // Puts back all that a former test may have changed: language, server address, remembered
    // account and settings.
    void SetUp() override
    {
        Localization::setLanguage(Localization::Language::SimplifiedChinese);
        DocServer& server = AppFixture::server();
        DVGlobeInformation& record = DVGlobeInformation::defaultGlobeInformation();
        record.setServer(DVGlobeServer(server.host(), QString::number(server.authPort()), QString::number(server.filePort())));
        record.update();
        // The keyring is separate from the settings, so clearing the defaults below would leave
        // these passwords behind.
        for (const char* name : {"alice", "carol", "dave", "erin"})
            Keychain::remove(RememberedAccountKeychainService, QString::fromLatin1(name));
        defaults().clear();
        defaults().sync();
        // Success is counted by the notification, so a test also notices a sign-in it did not
        // expect.
        NotificationCenter::defaultCenter().addObserver(NotificationLoginSuccess, &observer, [this](const QVariantMap&) { ++successes; });
    }
    void TearDown() override
    {
        AppFixture::server().faults().clear();
        Localization::setLanguage(std::nullopt);
    }

    static QSettings& defaults() { return UserDefaults::standardUserDefaults(); }
    // Returns nullopt when the keyring has no entry. The read itself must succeed, so a keyring
    // that fails is not mistaken for one without the password.
    static std::optional<QString> keyringPassword(const QString& account)
    {
        std::optional<QString> secret;
        EXPECT_TRUE(Keychain::read(RememberedAccountKeychainService, account, secret));
        return secret;
    }
    // Counts the sign-in requests that reached the server, successful or not. The tests compare it
    // with a value taken earlier, as other tests' requests may be in the log too.
    static qsizetype signIns() { return AppFixture::server().requestLog().entriesFor(QStringLiteral("auth1.getnew")).size(); }

    // The opener is set before window() is called, so the recorder is in place before the window
    // does anything. On return the configuration has been handled and the form is settled.
    LoginWindowController* makeController()
    {
        auto* made = new LoginWindowController(&delegate);
        made->setChangePasswordOpener(&changePassword);
        made->window();
        waitUntilIdle(made);
        return made;
    }
    // Uses EXPECT_NE because the fatal ASSERT macros cannot be used in a function that returns a
    // value.
    template <typename T>
    static T* child(LoginWindowController* controller, const char* name)
    {
        T* found = controller->window()->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Sets both boxes on every call, because a new window may already have filled them from the
    // remembered account. It returns only when the attempt has ended, so its outcome can be
    // checked at once.
    void signIn(LoginWindowController* controller, const QString& name, const QString& password, bool remember, bool autoLogin = false)
    {
        child<QLineEdit>(controller, "txtUserName")->setText(name);
        child<QLineEdit>(controller, "txtPassword")->setText(password);
        child<QCheckBox>(controller, "btnRememberPassword")->setChecked(remember);
        child<QCheckBox>(controller, "btnAutoLogin")->setChecked(autoLogin);
        controller->loginBtn();
        waitUntilIdle(controller);
    }
    // The window's server calls run off the main thread; their outcome comes through the event loop.
    static void waitUntilIdle(LoginWindowController* controller)
    {
        EXPECT_TRUE(TestSupport::waitUntil([controller] { return !controller->isBusy(); }, 30000));
    }
    // An empty string means that no failure is shown. isHidden() looks at the label's own state,
    // so this also works for windows that were never shown, where isVisible() would be false.
    static QString shownFailure(LoginWindowController* controller)
    {
        auto* label = child<QLabel>(controller, "txtErrorMessage");
        return label->isHidden() ? QString() : label->text();
    }

    AppDelegate delegate;
    ChangePasswordRecorder changePassword;
    QObject observer;
    int successes = 0;
};

TEST_F(LoginWindow, WrongPasswordsLockTheAccountAndTheLockShowsItsMinutesAfterAShake)
{
    LoginWindowController* controller = makeController();
    controller->showWindow();
    const QPoint start(200, 150);
    // A known position, so the end of the shake can be compared with it.
    controller->window()->move(start);
    QString text;
    // Every attempt must show some text, but only the last one is kept for the checks below. The
    // account therefore has to be locked by the sixth attempt.
    for (int attempt = 0; attempt < 6; ++attempt) {
        signIn(controller, QStringLiteral("dave"), QStringLiteral("wrong"), false);
        text = shownFailure(controller);
        EXPECT_FALSE(text.isEmpty());
    }
    // Minutes in place of the table's "一小时" show that the lock time sent by the server was put
    // into the text.
    EXPECT_TRUE(text.contains(QStringLiteral("分钟"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("一小时"))) << text.toStdString();
    EXPECT_EQ(successes, 0);
    EXPECT_EQ(changePassword.opened, 0);
    // The shake ends where the window was.
    EXPECT_NE(controller->window()->findChild<QPropertyAnimation*>(), nullptr);
    // Waits 200 ms longer than the shake lasts, since the position is off while the animation
    // runs.
    QTest::qWait(WindowShake::durationMs + 200);
    EXPECT_EQ(controller->window()->pos(), start);
}

TEST_F(LoginWindow, ANewPasswordDemandAsksForTheChangePasswordWindowWithoutAShake)
{
    // Each of these codes demands a new password, even though the password given is correct.
    for (qint64 code : {401012, 401013, 401017}) {
        Fault demand;
        demand.target = QStringLiteral("auth1.getnew");
        demand.errcode = code;
        demand.errmsg = QStringLiteral("请修改密码");
        AppFixture::server().faults().add(demand);
        LoginWindowController* controller = makeController();
        // The recorder is shared by all three rounds, so each round expects exactly one more
        // opening than before.
        const int before = changePassword.opened;
        signIn(controller, QStringLiteral("alice"), QStringLiteral("alice-password"), false);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return changePassword.opened == before + 1; })) << code;
        EXPECT_TRUE(shownFailure(controller).isEmpty()) << code;
        // A shake leaves a QPropertyAnimation below the window, as the lock test shows, so finding
        // none means that no shake was started.
        EXPECT_EQ(controller->window()->findChild<QPropertyAnimation*>(), nullptr) << code;
    }
    EXPECT_EQ(successes, 0);
}

TEST_F(LoginWindow, ATickedSuccessRemembersTheAccountOnlyInTheKeyring)
{
    const QString password = QStringLiteral("Carol-Secret-7");
    // Marks the log before the password is first used, so the search below covers every line from
    // the sign-in on.
    const qsizetype logFrom = TestSupport::logLines().size();
    signIn(makeController(), QStringLiteral("carol"), password, true, true);
    ASSERT_EQ(successes, 1);
    EXPECT_EQ(defaults().value(UserDefaultKeyAccountName).toString(), QStringLiteral("carol"));
    EXPECT_EQ(defaults().value(UserDefaultKeyAutoLogin).toInt(), 1);
    EXPECT_EQ(keyringPassword(QStringLiteral("carol")), password);

    // Searches the whole home folder, hidden and system files included, for the password's UTF-8
    // bytes. This covers the settings file without having to know its path.
    QDirIterator files(QDir::homePath(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        EXPECT_FALSE(TestSupport::readFile(path).contains(password.toUtf8())) << path.toStdString();
    }
    for (const QString& line : AppFixture::logSince(logFrom))
        EXPECT_FALSE(line.contains(password)) << line.toStdString();

    // A failure changes nothing.
    signIn(makeController(), QStringLiteral("carol"), QStringLiteral("wrong"), false);
    // The failed attempt had the remember box unticked. On a success that would forget the
    // account, so these checks show that the box takes effect only after a sign-in has worked.
    EXPECT_EQ(defaults().value(UserDefaultKeyAccountName).toString(), QStringLiteral("carol"));
    EXPECT_EQ(defaults().value(UserDefaultKeyAutoLogin).toInt(), 1);
    EXPECT_EQ(keyringPassword(QStringLiteral("carol")), password);

    // Another remembered account takes the place of the first, password included.
    signIn(makeController(), QStringLiteral("erin"), QStringLiteral("Erin-Secret-9"), true);
    EXPECT_EQ(defaults().value(UserDefaultKeyAccountName).toString(), QStringLiteral("erin"));
    // Only one account is remembered at a time: with erin stored, carol's password must leave the
    // keyring too and not just her name the settings.
    EXPECT_EQ(keyringPassword(QStringLiteral("carol")), std::nullopt);
    EXPECT_EQ(keyringPassword(QStringLiteral("erin")), QStringLiteral("Erin-Secret-9"));

    // Unticked removes name and password.
    signIn(makeController(), QStringLiteral("erin"), QStringLiteral("Erin-Secret-9"), false);
    // One success for carol and two for erin; the wrong password in between does not count.
    EXPECT_EQ(successes, 3);
    EXPECT_FALSE(defaults().contains(UserDefaultKeyAccountName));
    // toInt() gives 0 for a stored 0 as well as for a missing key, so either way of switching it
    // off passes.
    EXPECT_EQ(defaults().value(UserDefaultKeyAutoLogin).toInt(), 0);
    EXPECT_EQ(keyringPassword(QStringLiteral("erin")), std::nullopt);
}

TEST_F(LoginWindow, TheRememberedAccountFillsTheFormAndSignsInAutomaticallyOnlyWhenAllowed)
{
    // Stored directly with automatic sign-in on, so both rounds start from the same remembered
    // account and differ only in the argument.
    ASSERT_TRUE(RememberedAccount::remember(QStringLiteral("carol"), QStringLiteral("Carol-Secret-7"), true));
    for (bool allowed : {false, true}) {
        successes = 0;
        const qsizetype before = signIns();
        LoginWindowController* controller = makeController();
        controller->showLoginWindowAutoLoginIfNeeded(allowed);
        // With automatic sign-in allowed this waits up to 5 seconds for the success. Otherwise it
        // gives an unwanted sign-in half a second to show itself. The checks below decide, so the
        // result is not used here.
        TestSupport::waitUntil([&] { return successes > 0; }, allowed ? 5000 : 500);
        waitUntilIdle(controller);
        EXPECT_EQ(successes, allowed ? 1 : 0) << allowed;
        // Counting requests as well catches a sign-in that was sent but failed, which successes
        // alone would miss.
        EXPECT_EQ(signIns() - before, allowed ? 1 : 0) << allowed;
        EXPECT_EQ(child<QLineEdit>(controller, "txtUserName")->text(), QStringLiteral("carol"));
        EXPECT_EQ(child<QLineEdit>(controller, "txtPassword")->text(), QStringLiteral("Carol-Secret-7"));
        EXPECT_TRUE(child<QCheckBox>(controller, "btnRememberPassword")->isChecked());
        EXPECT_TRUE(child<QCheckBox>(controller, "btnAutoLogin")->isChecked());
    }

    // A name without its password in the keyring shows nothing.
    ASSERT_TRUE(Keychain::remove(RememberedAccountKeychainService, QStringLiteral("carol")));
    LoginWindowController* controller = makeController();
    EXPECT_TRUE(child<QLineEdit>(controller, "txtUserName")->text().isEmpty());
    EXPECT_TRUE(child<QLineEdit>(controller, "txtPassword")->text().isEmpty());
    EXPECT_FALSE(child<QCheckBox>(controller, "btnRememberPassword")->isChecked());
}

TEST_F(LoginWindow, AnEarlierVersionsPasswordMovesIntoTheKeyring)
{
    defaults().setValue(UserDefaultKeyAccountName, QStringLiteral("carol"));
    // The older form of storage: the password as Base64 in the settings, beside the account name.
    defaults().setValue(UserDefaultKeyEncryptPassword, QString::fromLatin1(QByteArray("Carol-Secret-7").toBase64()));
    // Making the window is enough to move the password; no sign-in is needed.
    LoginWindowController* controller = makeController();
    EXPECT_FALSE(defaults().contains(UserDefaultKeyEncryptPassword));
    EXPECT_EQ(keyringPassword(QStringLiteral("carol")), QStringLiteral("Carol-Secret-7"));
    EXPECT_EQ(child<QLineEdit>(controller, "txtPassword")->text(), QStringLiteral("Carol-Secret-7"));

    // Without a remembered account there is nowhere to move it: it only leaves.
    defaults().clear();
    // clear() has just removed the account name, so this password belongs to no account.
    defaults().setValue(UserDefaultKeyEncryptPassword, QString::fromLatin1(QByteArray("x").toBase64()));
    // Called for its side effect of removing the old key; the account it returns is not needed.
    RememberedAccount::read();
    EXPECT_FALSE(defaults().contains(UserDefaultKeyEncryptPassword));
}

TEST_F(LoginWindow, ReturnSignsInOnlyWithBothFieldsFilled)
{
    LoginWindowController* controller = makeController();
    controller->showWindow();
    auto* name = child<QLineEdit>(controller, "txtUserName");
    auto* password = child<QLineEdit>(controller, "txtPassword");
    // Three Returns follow: one without a password, one with both fields filled and one while the
    // sign-in runs. Only the second may reach the server, hence before + 1 at the end.
    const qsizetype before = signIns();
    QTest::keyClicks(name, QStringLiteral("alice"));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(signIns(), before);
    QTest::keyClicks(password, QStringLiteral("alice-password"));
    QTest::keyClick(password, Qt::Key_Return);
    // A second Return while the sign-in runs starts no other.
    QTest::keyClick(password, Qt::Key_Return);
    waitUntilIdle(controller);
    EXPECT_EQ(signIns(), before + 1);
    EXPECT_EQ(successes, 1);
}

// Automatic sign-in needs a remembered password. Ticking it therefore ticks the remember box, and
// unticking the remember box takes automatic sign-in away with it.
TEST_F(LoginWindow, TheCheckBoxesGoTogether)
{
    LoginWindowController* controller = makeController();
    controller->showWindow();
    auto* remember = child<QCheckBox>(controller, "btnRememberPassword");
    auto* autoLogin = child<QCheckBox>(controller, "btnAutoLogin");
    QTest::mouseClick(autoLogin, Qt::LeftButton);
    EXPECT_TRUE(autoLogin->isChecked());
    EXPECT_TRUE(remember->isChecked());
    QTest::mouseClick(remember, Qt::LeftButton);
    EXPECT_FALSE(remember->isChecked());
    EXPECT_FALSE(autoLogin->isChecked());
}

TEST_F(LoginWindow, ClosingQuits)
{
    LoginWindowController* controller = makeController();
    controller->showWindow();
    // close() returns true only if the window accepts the close, so nothing may hold it back.
    EXPECT_TRUE(controller->window()->close());
    EXPECT_TRUE(delegate.hasTerminated());
}

TEST_F(LoginWindow, TheFormsTheServerConfigurationOffers)
{
    // Builds the server's reply with the identity service's settings. An undefined authServer
    // leaves the key out entirely, which is the "no page" case.
    const auto config = [](const QJsonValue& authServer, bool hideThirdLogin, bool hideLogin) {
        QJsonObject settings{{QStringLiteral("hideThirdLogin"), hideThirdLogin}, {QStringLiteral("hideLogin"), hideLogin}};
        if (!authServer.isUndefined())
            settings.insert(QStringLiteral("authServer"), authServer);
        return QJsonObject{{QStringLiteral("thirdauth"), QJsonObject{{QStringLiteral("id"), QStringLiteral("idp")},
                                                                     {QStringLiteral("config"), settings}}}};
    };
    const QString page = QStringLiteral("https://idp.example/login?service=dorvane");
    // Password is the window's own form, ThirdWithWayBack the identity service with a button to
    // that form, and ThirdOnly the identity service without one.
    enum Form { Password, ThirdWithWayBack, ThirdOnly };
    const struct {
        const char* what;
        QJsonObject reply;
        Form form;
    } cases[] = {
        {"no identity service", QJsonObject{{QStringLiteral("https"), true}}, Password},
        {"hideThirdLogin", config(page, true, false), Password},
        {"both offered", config(page, false, false), ThirdWithWayBack},
        {"hideLogin", config(page, false, true), ThirdOnly},
        {"a file: page", config(QStringLiteral("file:///etc/passwd"), false, true), Password},
        {"a javascript: page", config(QStringLiteral("javascript:alert(1)"), false, false), Password},
        {"a relative page", config(QStringLiteral("/idp/login"), false, false), Password},
        {"no page", config(QJsonValue::Undefined, false, false), Password},
    };
    // A reply that is not JSON still offers the form, with the reason above it.
    {
        Fault notJson;
        notJson.target = QStringLiteral("auth1.getconfig");
        notJson.kind = Fault::Kind::NotJson;
        // Zero keeps the fault in force until clear(), so a retry by the client meets the same
        // reply.
        notJson.times = 0;
        AppFixture::server().faults().add(notJson);
        LoginWindowController* controller = makeController();
        // The window is never shown in this test, so isVisible() would be false for every child.
        // isVisibleTo() tells whether the view would appear together with the window.
        EXPECT_TRUE(child<QWidget>(controller, "viewNormal")->isVisibleTo(controller->window()));
        EXPECT_EQ(shownFailure(controller), Localization::text(LocalizationDefaultTable, QStringLiteral("服务器的回复无法识别。")));
        AppFixture::server().faults().clear();
    }
    for (const auto& c : cases) {
        Fault reply;
        reply.target = QStringLiteral("auth1.getconfig");
        reply.kind = Fault::Kind::Reply;
        reply.reply = c.reply;
        reply.times = 0;
        // Added before the controller is made, because the configuration is requested while the
        // window is being set up.
        AppFixture::server().faults().add(reply);
        LoginWindowController* controller = makeController();
        QWidget* window = controller->window();
        EXPECT_TRUE(child<QLabel>(controller, "txtErrorMessage")->isHidden()) << c.what;
        // A page that cannot be used falls back to the password form even when hideLogin is set,
        // as in the "a file: page" case. Otherwise the user would have no way to sign in.
        EXPECT_EQ(child<QWidget>(controller, "viewNormal")->isVisibleTo(window), c.form == Password) << c.what;
        EXPECT_EQ(child<QWidget>(controller, "viewThird")->isVisibleTo(window), c.form != Password) << c.what;
        if (c.form == Password)
            EXPECT_FALSE(child<QWidget>(controller, "btnChangeThirdMode")->isVisibleTo(window)) << c.what;
        else
            EXPECT_EQ(child<QWidget>(controller, "btnChangeNormalMode")->isVisibleTo(window), c.form == ThirdWithWayBack) << c.what;
        if (c.form == ThirdWithWayBack) {
            // Going back to the password form must in turn offer the button to the identity
            // service, so the user can change in both directions.
            controller->changeLoginNormalModeUI();
            EXPECT_TRUE(child<QWidget>(controller, "viewNormal")->isVisibleTo(window));
            EXPECT_TRUE(child<QWidget>(controller, "btnChangeThirdMode")->isVisibleTo(window));
            // The page already has a query, "?service=dorvane", so the platform is joined to it
            // with "&" and the existing part stays as it was.
            EXPECT_EQ(LoginWindowController::thirdAuthURL(c.reply.toVariantMap()).toString(), page + QStringLiteral("&platform=linux"));
        }
        // This reply would otherwise stay in force beside the next case's.
        AppFixture::server().faults().clear();
    }
}

} // namespace
