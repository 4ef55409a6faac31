// The windows' server calls against the local server made slow, stalled or gone: the window keeps
// repainting while a call waits (a timer of the main thread keeps ticking), shows that it works (busy,
// its button off) and starts no second call meanwhile; a failure shows the error catalogue's text in the
// window's language, never the transfer library's own English, which goes to the log.
#include "app/AppDelegate.h"
#include "app/AppNotifications.h"
#include "app/LoginWindowController.h"
#include "app/ServerSettingWindowController.h"
#include "app/UserDefaults.h"
#include "controls/DVLoginButton.h"
#include "controls/DVServerSettingTextField.h"
#include "docserver/FaultInjector.h"
#include "docserver/RequestLog.h"
#include "platform/NotificationCenter.h"
#include "session/DVGlobeInformation.h"
#include "session/DVNetworking.h"
#include "session/Localization.h"
#include "tests/app/AppFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using Language = Localization::Language;

// Counts the ticks of a main-thread timer while the condition holds; the count once it no longer does.
int ticksWhile(const std::function<bool()>& waiting, int limitMs = 60000)
{
    // The timer fires only when this thread's event loop runs, so a call that blocks the main
    // thread leaves the count at 0. A wait of 1500 ms allows about 75 ticks.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    // The wait also ends at the limit, and the count does not tell which it was. A condition that
    // is already false can give 0.
    TestSupport::waitUntil([&] { return !waiting(); }, limitMs);
    return ticks;
}

// The tests share one server, one record and one networking object. SetUp points the record at the
// live ports and TearDown takes back faults, timeout and language, so no test starts with what
// another left behind.
class WindowServerCalls : public ::testing::Test {
protected:
    static void SetUpTestSuite() { AppFixture::startServer(); }
    void SetUp() override { pointAt(QString::number(AppFixture::server().authPort()), QString::number(AppFixture::server().filePort())); }
    void TearDown() override
    {
        AppFixture::server().faults().clear();
        DVNetworking::sharedNetworking().setTimeoutInterval(60);
        Localization::setLanguage(std::nullopt);
    }
    // The host stays the local server's and only the ports vary, which is how a test makes the
    // server seem gone while it still runs.
    static void pointAt(const QString& authPort, const QString& filePort)
    {
        DVGlobeInformation& record = DVGlobeInformation::defaultGlobeInformation();
        record.setServer(DVGlobeServer(AppFixture::server().host(), authPort, filePort));
        record.update();
    }
    static void delay(const QString& target, int ms)
    {
        Fault slow;
        slow.target = target;
        slow.kind = Fault::Kind::Delay;
        slow.delayMs = ms;
        // With times at 0 the delay is not used up by a first call; it holds until the faults are
        // cleared.
        slow.times = 0;
        AppFixture::server().faults().add(slow);
    }
    LoginWindowController* readyLoginWindow()
    {
        auto* controller = new LoginWindowController(&delegate);
        controller->showWindow();
        // The window must have finished its own start before the fields are filled and the sign-in
        // pressed. EXPECT is used because ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(TestSupport::waitUntil([controller] { return !controller->isBusy(); }, 30000));
        controller->window()->findChild<QLineEdit*>(QStringLiteral("txtUserName"))->setText(QStringLiteral("alice"));
        controller->window()->findChild<QLineEdit*>(QStringLiteral("txtPassword"))->setText(QStringLiteral("alice-password"));
        return controller;
    }
    static QString shownFailure(LoginWindowController* controller)
    {
        const auto* label = controller->window()->findChild<QLabel*>(QStringLiteral("txtErrorMessage"));
        // A hidden label may still hold an old text, so it counts as no failure shown.
        return label->isHidden() ? QString() : label->text();
    }

    AppDelegate delegate;
};

TEST_F(WindowServerCalls, ASlowSignInKeepsTheWindowAliveAndRunsOnce)
{
    int successes = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(NotificationLoginSuccess, &observer, [&](const QVariantMap&) { ++successes; });
    LoginWindowController* controller = readyLoginWindow();
    delay(QStringLiteral("auth1.getnew"), 1500);
    // The request log is shared by the whole suite, so the test counts from here: one sign-in must
    // bring exactly before + 1 entries.
    const qsizetype before = AppFixture::server().requestLog().entriesFor(QStringLiteral("auth1.getnew")).size();
    controller->loginBtn();
    // loginBtn has returned while the reply is still 1.5 s away, so the signs of a call under way
    // can be checked directly.
    EXPECT_TRUE(controller->isBusy());
    auto* button = controller->window()->findChild<DVLoginButton*>(QStringLiteral("btnLogin"));
    EXPECT_FALSE(button->bEnabled());
    EXPECT_EQ(controller->window()->cursor().shape(), Qt::BusyCursor);
    // A second press during the wait must be dropped. If it were sent or queued, the log would
    // show before + 2 and the success count could reach 2.
    controller->loginBtn();
    // 1.5 s of waiting at 20 ms a tick: a frozen main thread would count none.
    EXPECT_GE(ticksWhile([&] { return controller->isBusy(); }), 10);
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(AppFixture::server().requestLog().entriesFor(QStringLiteral("auth1.getnew")).size(), before + 1);
    EXPECT_TRUE(button->bEnabled());
    EXPECT_NE(controller->window()->cursor().shape(), Qt::BusyCursor);
}

TEST_F(WindowServerCalls, AStalledOrAbsentServerGivesTheCataloguesTextInEachLanguage)
{
    const struct {
        const char* what;
        bool stalled;
        QString catalogueKey;
    } outcomes[] = {
        {"a stalled server", true, QStringLiteral("服务器没有及时响应，请稍后重试。")},
        {"no server on the ports", false, QStringLiteral("无法连接到服务器，请检查服务器地址和端口。")},
    };
    // Two outcomes in three languages make six rounds, each with a new window built after its
    // language is set.
    for (const auto& outcome : outcomes) {
        for (const Language language : {Language::SimplifiedChinese, Language::TraditionalChinese, Language::English}) {
            SCOPED_TRACE(std::string(outcome.what) + " in " + Localization::fileSuffix(language).toStdString());
            Localization::setLanguage(language);
            LoginWindowController* controller = readyLoginWindow();
            // Taken before the failure, so that the search of the log further down sees only this
            // round's lines.
            const qsizetype logFrom = TestSupport::logLines().size();
            if (outcome.stalled) {
                // The reply never comes within the client's patience.
                delay(QStringLiteral("auth1.getnew"), 30000);
                // The client gives up after 2 s, long before the 30 s reply. The fault and the
                // short timeout come after the window is ready, so they do not disturb its start.
                DVNetworking::sharedNetworking().setTimeoutInterval(2);
            } else {
                const QString dead = AppFixture::deadPort();
                pointAt(dead, dead);
            }
            controller->loginBtn();
            // Two seconds allow about 100 ticks, and 20 leave room for a slow machine. A port
            // where nobody listens can refuse at once, so no minimum is asked there.
            EXPECT_GE(ticksWhile([&] { return controller->isBusy(); }), outcome.stalled ? 20 : 0);
            // Both parts are looked up in the language of the round, so a text left in another
            // language fails the comparison.
            const QString expected = Localization::text(QStringLiteral("Messages"), QStringLiteral("LoginFailedBy"))
                                     + Localization::text(LocalizationDefaultTable, outcome.catalogueKey);
            EXPECT_EQ(shownFailure(controller), expected);
            // The transfer library's own text is for the log only.
            EXPECT_FALSE(AppFixture::logSince(logFrom).filter(QStringLiteral("the sign-in got no reply")).isEmpty());
            AppFixture::server().faults().clear();
            DVNetworking::sharedNetworking().setTimeoutInterval(60);
            // Clearing the faults does not bring back the ports. The record has to point at the
            // live server again before the next round opens its window.
            SetUp();
        }
    }
}

TEST_F(WindowServerCalls, TheServerCheckKeepsTheSettingsWindowAliveWithItsConfirmOff)
{
    auto* controller = new ServerSettingWindowController(&delegate);
    controller->showServerSettingWindowWithCode(0);
    // The fields get the live server's address, so the check ends well and its success can be
    // counted by the notification.
    controller->serverAddressField()->setText(AppFixture::server().host());
    controller->authPortField()->setText(QString::number(AppFixture::server().authPort()));
    controller->filePortField()->setText(QString::number(AppFixture::server().filePort()));
    int wantLogin = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(NotificationWantLoginWindow, &observer, [&](const QVariantMap&) { ++wantLogin; });
    delay(QStringLiteral("update.check"), 1500);
    const qsizetype before = AppFixture::server().requestLog().entriesFor(QStringLiteral("update.check")).size();
    controller->performConfirm();
    EXPECT_TRUE(controller->isBusy());
    EXPECT_FALSE(controller->confirmEnabled());
    // Confirming again while the check runs must do nothing; the single notification and the
    // before + 1 log entries show it.
    controller->performConfirm();
    EXPECT_GE(ticksWhile([&] { return controller->isBusy(); }), 10);
    EXPECT_EQ(wantLogin, 1);
    EXPECT_EQ(AppFixture::server().requestLog().entriesFor(QStringLiteral("update.check")).size(), before + 1);
    // The defaults are shared by the program, so whatever a successful confirm stored is removed
    // before other tests run.
    UserDefaults::standardUserDefaults().clear();
}

} // namespace
