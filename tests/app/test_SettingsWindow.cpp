// The settings window against the local server: the account pane of a seeded account and its quota, the
// quota as a table, no user information, the tab switches (first the general pane, the same tab twice,
// the bottom-left corner kept), the clear-cache flags, and password control's alert for an account the
// server controls.
#include "app/AccountSummary.h"
#include "app/SettingWindowsController.h"
#include "controls/DVChangePasswordButton.h"
#include "docserver/AccountStore.h"
#include "docserver/FaultInjector.h"
#include "docserver/RequestLog.h"
#include "session/DVClearCacheInformation.h"
#include "session/DVGlobeInformation.h"
#include "session/DVNetworking.h"
#include "session/Localization.h"
#include "tests/app/AppFixture.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Language = Localization::Language;

// The keys are themselves Chinese texts in UTF-8. Looking them up as the window does keeps the
// expectations right in whichever language the tests run.
QString text(const char* key)
{
    return Localization::text(LocalizationDefaultTable, QString::fromUtf8(key));
}

constexpr double kGiB = 1073741824.0;

// Builds the server's reply from pairs of total and used bytes, in that order: {10 * kGiB, 3 *
// kGiB} means 3 of 10 GiB used.
QVariantMap quotaReply(const QList<std::pair<double, double>>& elements)
{
    QVariantList infos;
    for (const auto& [quota, used] : elements)
        infos << QVariantMap{{QStringLiteral("quota"), quota}, {QStringLiteral("used"), used}};
    return {{QStringLiteral("quotainfos"), infos}};
}

// The language is fixed because the expected texts are written out in Chinese. In the "summed"
// case 4 + 6 gives 10 and 1 + 2 gives 3, so the bar stands at 30 percent.
TEST(AccountSummary, QuotaSumsEveryElementAndTheBarShowsAtMostFull)
{
    Localization::setLanguage(Language::SimplifiedChinese);
    // The edges: without a total there is nothing to divide by, so text and bar show zero even
    // with 5 GiB used. With 3 of 1 GiB the bar stops at 100 while the text keeps the real 3.00G.
    const struct {
        const char* what;
        QVariantMap reply;
        const char* shown;
        int bar;
    } cases[] = {
        {"3 of 10", quotaReply({{10 * kGiB, 3 * kGiB}}), "已使用3.00G/共10.00G", 30},
        {"summed", quotaReply({{4 * kGiB, 1 * kGiB}, {6 * kGiB, 2 * kGiB}}), "已使用3.00G/共10.00G", 30},
        {"no total, bytes used", quotaReply({{0, 5 * kGiB}}), "已使用0.00G/共0.00G", 0},
        {"more used than the total", quotaReply({{1 * kGiB, 3 * kGiB}}), "已使用3.00G/共1.00G", 100},
        {"no quotainfos", QVariantMap{}, "已使用0.00G/共0.00G", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AccountSummary::Quota quota = AccountSummary::quota(c.reply);
        EXPECT_EQ(quota.text, QString::fromUtf8(c.shown));
        EXPECT_EQ(quota.barValue, c.bar);
    }
    // Takes the fixed language back, since the setting is global and would reach the tests that
    // follow.
    Localization::setLanguage(std::nullopt);
}

// The server and the sign-in are shared by the whole suite, and each test expects to start with
// bob signed in. A test that signs in someone else has to bring bob back.
class SettingsWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        AppFixture::startServer();
        ASSERT_TRUE(AppFixture::signInAlice());
        Account bob;
        bob.account = QStringLiteral("bob");
        // Markup on purpose: a label that guessed its text format would show a bold Bob without
        // the tags.
        bob.name = QStringLiteral("<b>Bob</b>");
        // Two departments split by a newline, which the account pane is expected to join with "、".
        bob.department = QStringLiteral("研发部\n测试部");
        bob.roles = {QStringLiteral("audit")};
        bob.quota = static_cast<qint64>(10 * kGiB);
        addAccount(bob, "bob-password");
        ASSERT_TRUE(signIn(QStringLiteral("bob"), QStringLiteral("bob-password")));
    }
    static void addAccount(const Account& wanted, const QByteArray& password)
    {
        // The user ID exists only in the account the store returns, not in the one passed in, and
        // the password is set by that ID.
        const Account made = AppFixture::server().accounts().ensureAccount(wanted);
        AppFixture::server().accounts().setPassword(made.userid, password);
    }
    static bool signIn(const QString& account, const QString& password)
    {
        // The callback writes into this local variable and the result is read right after the
        // call, so the helper relies on the login calling back before it returns.
        std::optional<DVError> error;
        DVNetworking::sharedNetworking().loginWithAccountName(account, password,
                                                              [&](const std::optional<DVError>& e) { error = e; });
        return !error;
    }
    // Runs after a failed assertion too, so a fault left on the shared server cannot spoil the
    // next test.
    void TearDown() override { AppFixture::server().faults().clear(); }

    // A window opened as the status menu opens it, its account pane filled.
    std::unique_ptr<SettingWindowsController> openWindow()
    {
        auto controller = std::make_unique<SettingWindowsController>();
        controller->selectGeneralPane();
        controller->showWindow();
        return controller;
    }
    template <typename T>
    static T* child(SettingWindowsController& controller, const char* name)
    {
        // Both the object name and the widget type must match; otherwise the result is null, and
        // most callers use it unchecked.
        return controller.window()->findChild<T*>(QString::fromLatin1(name));
    }
    static QString shown(SettingWindowsController& controller, const char* name)
    {
        return child<QLabel>(controller, name)->text();
    }
    static bool waitForAccount(SettingWindowsController& controller)
    {
        // "--" is the layout's own text, so anything else means the user information has arrived.
        return TestSupport::waitUntil([&] { return shown(controller, "txtAccount") != QLatin1String("--"); }, 30000);
    }
    static qsizetype requests(const char* target)
    {
        // The log covers the whole suite, so a count only has meaning against one taken earlier in
        // the same test.
        return AppFixture::server().requestLog().entriesFor(QString::fromLatin1(target)).size();
    }
};

TEST_F(SettingsWindow, TheAccountPaneShowsTheServersAccountAndQuota)
{
    auto controller = openWindow();
    ASSERT_TRUE(waitForAccount(*controller));
    EXPECT_EQ(shown(*controller, "txtAccount"), QStringLiteral("bob"));
    // Names from the server are text, never markup.
    EXPECT_EQ(shown(*controller, "txtName"), QStringLiteral("<b>Bob</b>"));
    EXPECT_EQ(child<QLabel>(*controller, "txtName")->textFormat(), Qt::PlainText);
    // bob was given no mail address, so the layout's text stays although the pane is filled.
    EXPECT_EQ(shown(*controller, "txtMail"), QStringLiteral("--"));
    EXPECT_EQ(shown(*controller, "txtRoletypes"), text("文档审核员"));
    EXPECT_EQ(shown(*controller, "txtDirectdepinfos"), QStringLiteral("研发部、测试部"));
    // The quota is asked for only after the user information has come, so it needs a wait of its
    // own.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return shown(*controller, "txtRoom") != QLatin1String("--"); }, 30000));
    // bob has stored nothing: 0.00 of the 10 GiB set in the suite's setup, with the bar at 0.
    EXPECT_EQ(shown(*controller, "txtRoom"),
              Localization::text(LocalizationDefaultTable, QStringLiteral("已使用%@G/共%@G"), {QStringLiteral("0.00"), QStringLiteral("10.00")}));
    EXPECT_EQ(child<QProgressBar>(*controller, "progressIndicator")->value(), 0);
}

TEST_F(SettingsWindow, WithoutUserInformationTheLayoutsTextsStayAndNoQuotaIsAsked)
{
    Fault drop;
    drop.target = QStringLiteral("user.get");
    drop.kind = Fault::Kind::Drop;
    drop.times = 0;
    // The fault has to be in place before the window opens, because opening it already sends
    // user.get.
    AppFixture::server().faults().add(drop);
    const qsizetype quotasBefore = requests("quota.getuserquota");
    const qsizetype usersBefore = requests("user.get");
    auto controller = openWindow();
    // Shows that the window did ask and was dropped; without this the checks below would also hold
    // for a window that had sent nothing yet.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return requests("user.get") > usersBefore; }, 30000));
    // That a request does not come can only be seen by giving it time to come.
    QTest::qWait(1500);
    EXPECT_EQ(shown(*controller, "txtAccount"), QStringLiteral("--"));
    EXPECT_EQ(shown(*controller, "txtRoom"), QStringLiteral("--"));
    EXPECT_EQ(requests("quota.getuserquota"), quotasBefore);
}

TEST_F(SettingsWindow, TabsSwitchPanesKeepingTheBottomLeftCorner)
{
    auto controller = openWindow();
    auto* general = child<QPushButton>(*controller, "btnGeneral");
    auto* account = child<QPushButton>(*controller, "btnAccount");
    auto* about = child<QPushButton>(*controller, "btnAbout");
    QWidget* underline = child<QWidget>(*controller, "underlineView");
    QWidget* window = controller->window();
    // It opens on the general pane, its title red, the underline gliding below it.
    EXPECT_TRUE(child<QCheckBox>(*controller, "btnCheckClearCache")->isVisible());
    // The colour works out at #d70000: red is (1 - 0) * (1 - 0.1569) = 0.843 of 255, or 215, while
    // full magenta and yellow leave green and blue at 0.
    EXPECT_TRUE(general->styleSheet().contains(QColor::fromCmykF(0, 1, 1, 0.1569f).name()));
    EXPECT_FALSE(account->styleSheet().contains(QColor::fromCmykF(0, 1, 1, 0.1569f).name()));
    // The underline moves by animation, so its position is polled instead of read once.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return underline->x() == general->x(); }));
    EXPECT_EQ(general->text(), text("常用"));

    // The same tab again changes nothing.
    const QRect before = window->geometry();
    QTest::mouseClick(general, Qt::LeftButton);
    EXPECT_EQ(window->geometry(), before);

    QTest::mouseClick(account, Qt::LeftButton);
    const QRect accountFrame = window->geometry();
    EXPECT_GT(accountFrame.height(), before.height());
    // Screen y grows downwards, so a taller window must move up to keep its bottom: 200 high at y
    // 400 becomes 300 high at y 300, and both end at 599.
    EXPECT_EQ(accountFrame.bottomLeft(), before.bottomLeft());
    EXPECT_TRUE(child<QLabel>(*controller, "txtAccount")->isVisible());
    QTest::mouseClick(about, Qt::LeftButton);
    EXPECT_EQ(window->geometry().bottomLeft(), accountFrame.bottomLeft());
    EXPECT_TRUE(child<QLabel>(*controller, "txtAppVersion")->isVisible());
    EXPECT_FALSE(child<QLabel>(*controller, "txtAccount")->isVisible());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return underline->x() == about->x(); }));
    // Escape closes the window.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(SettingsWindow, TheBoxWritesTheUsersClearCacheFlags)
{
    // The flags are kept per user, so the test has to read them under the ID of the signed-in
    // user, as the window does.
    const QString user = DVGlobeInformation::defaultGlobeInformation().snapshot().userID;
    DVClearCacheInformation& flags = DVClearCacheInformation::defaultClearCacheInformation();
    // Sets a known start before the window reads the flags: with this the box opens unticked.
    flags.updateClearCacheShowFlag(true, user);
    auto controller = openWindow();
    auto* box = child<QCheckBox>(*controller, "btnCheckClearCache");
    EXPECT_FALSE(box->isChecked());
    box->click();
    // A ticked box sets the window's flag and clears the alert's; unticking does the reverse.
    EXPECT_TRUE(flags.clearCacheSettingWindowFlag(user));
    EXPECT_FALSE(flags.clearCacheAlertFlag(user));
    // The flags change behind the open window, whose box stays ticked, so the next click unticks
    // it and has to write its own state over them.
    flags.updateClearCacheShowFlag(true, user);
    box->click();
    EXPECT_FALSE(flags.clearCacheSettingWindowFlag(user));
    EXPECT_TRUE(flags.clearCacheAlertFlag(user));
    // A new window shows the stored choice.
    box->click();
    // The first window is still open here; the second must take its tick from the stored flags,
    // not from a default.
    auto again = openWindow();
    EXPECT_TRUE(child<QCheckBox>(*again, "btnCheckClearCache")->isChecked());
}

TEST_F(SettingsWindow, PasswordControlShowsItsAlertInsteadOfTheWindow)
{
    // bob keeps his own password: the server says "pwdcontrol" 0 and the window opens.
    {
        // The inner scope destroys bob's window, and the password window with it, before carol
        // signs in.
        auto controller = openWindow();
        ASSERT_TRUE(waitForAccount(*controller));
        controller->changePassowrds();
        ASSERT_NE(controller->changePasswordWindowController(), nullptr);
        EXPECT_TRUE(controller->changePasswordWindowController()->window()->isVisible());
    }
    // carol's password is the administrator's: "pwdcontrol" 1 gives the alert and no window.
    Account carol;
    carol.account = QStringLiteral("carol");
    carol.passwordControlled = true;
    addAccount(carol, "carol-password");
    ASSERT_TRUE(signIn(QStringLiteral("carol"), QStringLiteral("carol-password")));
    // Stands ready before anything can raise an alert, and collects the alerts' texts.
    ButtonAnswers alerts;
    auto controller = openWindow();
    // The outcome is kept instead of asserted at once, so that bob is signed in again for the
    // other tests even if carol's account never showed.
    const bool carolShown = TestSupport::waitUntil([&] { return shown(*controller, "txtAccount") == QLatin1String("carol"); }, 30000);
    ASSERT_TRUE(signIn(QStringLiteral("bob"), QStringLiteral("bob-password")));
    ASSERT_TRUE(carolShown);
    // bob is the signed-in user again, yet the alert must come: the window goes by the account it
    // has loaded, which is carol's.
    controller->changePassowrds();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !alerts.texts.isEmpty(); }));
    EXPECT_EQ(alerts.texts.value(0), text("pwdcontrolInfo"));
    // Null means that no password window was created at all, not just that it is hidden.
    EXPECT_EQ(controller->changePasswordWindowController(), nullptr);
}

} // namespace
