// The server-settings window: its two checks, Confirm against the local server (stored settings, the
// version answer, a dead port), and where Cancel and the close button lead.
#include "app/AppDelegate.h"
#include "app/AppNotifications.h"
#include "app/ServerSettingWindowController.h"
#include "app/UserDefaults.h"
#include "app/showUpdateVersionWindowDelegate.h"
#include "controls/DVServerSettingTextField.h"
#include "docserver/FaultInjector.h"
#include "docserver/RequestLog.h"
#include "platform/NotificationCenter.h"
#include "session/DVGlobeInformation.h"
#include "session/Localization.h"
#include "tests/app/AppFixture.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// Checks the server-settings window from its static input checks up to the complete Confirm,
// Cancel and close paths. The two table tests need no server. The fixture runs the others against
// the local server, with a new controller and empty defaults each time. An outcome shows as a
// request for the sign-in window, a terminated delegate, a call to the update delegate or a
// message in the window, and request counts show whether the server was asked. Stored settings and
// injected faults have to be in place before the action that uses them.
TEST(ServerSettingChecks, FormCheck)
{
    const QString ok = QStringLiteral("9999");
    // The addresses lie on both sides of the limits: 2 and 101 characters are refused, 3 and 100
    // accepted. A port must give a number above 0, so an empty one or one of letters fails just as
    // 0 does.
    const struct {
        QString address, authPort, filePort;
        bool valid;
    } cases[] = {
        {QString(2, u'a'), ok, ok, false},
        {QString(3, u'a'), ok, ok, true},
        {QString(100, u'a'), ok, ok, true},
        {QString(101, u'a'), ok, ok, false},
        {QStringLiteral("host"), QStringLiteral("0"), ok, false},
        {QStringLiteral("host"), ok, QStringLiteral("0"), false},
        {QStringLiteral("host"), QString(), ok, false},
        {QStringLiteral("host"), QStringLiteral("abc"), ok, false},
        {QStringLiteral("host"), QStringLiteral("12abc"), ok, true}, // read as 12
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServerSettingWindowController::validateInputs(c.address, c.authPort, c.filePort), c.valid)
            << c.address.toStdString() << " " << c.authPort.toStdString() << " " << c.filePort.toStdString();
}

TEST(ServerSettingChecks, AddressCheck)
{
    const QString ip = QStringLiteral("InputIPError");
    const QString domain = QStringLiteral("InputDomainError");
    const struct {
        QString address, failure;
    } cases[] = {
        {QStringLiteral("192.168.0.1"), {}},
        {QStringLiteral("0.0.0.255"), {}},
        {QStringLiteral("1.2.3.256"), ip},
        {QStringLiteral("1.2.3"), ip},
        {QStringLiteral("1.2.3.4.5"), ip},
        {QStringLiteral("1..3.4"), ip},
        {QStringLiteral("1.2.3.4/"), ip},
        {QStringLiteral("1.2.3.4a"), {}}, // a letter makes it a host name
        {QStringLiteral("docs.example-1.com"), {}},
        {QStringLiteral("文档.例子"), {}},
        {QStringLiteral("host_name"), domain},
        {QStringLiteral("host name"), domain},
        {QStringLiteral("host:9999"), domain},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServerSettingWindowController::checkLegalServerAddress(c.address), c.failure) << c.address.toStdString();
}

// Records the argument of each call, so a test can check both that the update window was asked for
// and that the request came from the server settings.
class UpdateAsked : public showUpdateVersionWindowDelegate {
public:
    void showUpdateVersionWindow(bool askedByServerSettings) override { asked << askedByServerSettings; }
    QList<bool> asked;
};

// The controller is made only after the defaults are cleared, so no test starts from a server
// stored by another.
class ServerSettingWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { AppFixture::startServer(); }
    void SetUp() override
    {
        defaults().clear();
        defaults().sync();
        controller = new ServerSettingWindowController(&delegate);
        controller->setShowUpdateVersionDelegate(&updates);
        NotificationCenter::defaultCenter().addObserver(NotificationWantLoginWindow, &observer,
                                                        [this](const QVariantMap&) { ++wantLogin; });
    }
    // Faults stay with the shared server, so one left behind could change the version answer of
    // the next test.
    void TearDown() override { AppFixture::server().faults().clear(); }

    static QSettings& defaults() { return UserDefaults::standardUserDefaults(); }
    static QString host() { return AppFixture::server().host(); }
    static QString authPort() { return QString::number(AppFixture::server().authPort()); }
    static QString filePort() { return QString::number(AppFixture::server().filePort()); }

    // Sets the fields in code, without key presses. Showing the window comes first, so the texts
    // are entered into a form already on view.
    void fill(const QString& address, const QString& auth, const QString& file)
    {
        controller->showServerSettingWindowWithCode(0);
        controller->serverAddressField()->setText(address);
        controller->authPortField()->setText(auth);
        controller->filePortField()->setText(file);
    }
    // Writes the settings past the window, as if an earlier run had confirmed them. Only the
    // authentication port varies: a dead one there is enough to make the stored server silent.
    void storeServer(const QString& auth)
    {
        defaults().setValue(UserDefaultKeyServerID, host());
        defaults().setValue(UserDefaultKeyAuthport, auth);
        defaults().setValue(UserDefaultKeyFileport, filePort());
        defaults().sync();
    }
    // Counts the pings of the whole suite, so tests compare it with a value taken before.
    qsizetype pings() const { return AppFixture::server().requestLog().entriesFor(QStringLiteral("ping")).size(); }
    // Requires the message to be shown as well as to match, so a text set in a hidden label does
    // not count.
    bool waitForMessage(const QString& key)
    {
        const QString text = Localization::text(QStringLiteral("Messages"), key);
        return TestSupport::waitUntil([&] { return controller->messageShown() && controller->messageText() == text; }, 15000);
    }

    AppDelegate delegate;
    UpdateAsked updates;
    QObject observer;
    // Rises with each request for the sign-in window; tests that go through several cases set it
    // back to 0 themselves.
    int wantLogin = 0;
    ServerSettingWindowController* controller = nullptr;
};

TEST_F(ServerSettingWindow, TypingEnablesConfirmOnlyForAFilledForm)
{
    controller->showServerSettingWindowWithCode(0);
    EXPECT_FALSE(controller->confirmEnabled());
    // Two characters are one short of the minimum, so Confirm has to stay disabled although the
    // ports are good; the third character below enables it.
    QTest::keyClicks(controller->serverAddressField(), QStringLiteral("ab"));
    QTest::keyClicks(controller->authPortField(), QStringLiteral("9999"));
    QTest::keyClicks(controller->filePortField(), QStringLiteral("9124"));
    EXPECT_FALSE(controller->confirmEnabled());
    QTest::keyClicks(controller->serverAddressField(), QStringLiteral("c"));
    EXPECT_TRUE(controller->confirmEnabled());
    // The port field refuses a value above 65535.
    QTest::keyClicks(controller->authPortField(), QStringLiteral("9"));
    EXPECT_EQ(controller->authPortField()->text(), QStringLiteral("9999"));
}

TEST_F(ServerSettingWindow, ConfirmStoresTheServerAndAsksForSignIn)
{
    // Set beforehand so that the check below shows Confirm clearing it.
    controller->setNecessary(true);
    fill(host(), authPort(), filePort());
    controller->performConfirm();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return wantLogin == 1; }, 15000)) << controller->messageText().toStdString();
    EXPECT_FALSE(controller->necessary());
    EXPECT_FALSE(delegate.hasTerminated());
    EXPECT_EQ(defaults().value(UserDefaultKeyServerID).toString(), host());
    EXPECT_EQ(defaults().value(UserDefaultKeyAuthport).toString(), authPort());
    EXPECT_EQ(defaults().value(UserDefaultKeyFileport).toString(), filePort());
    // The record in memory must follow too, since the sign-in that comes next in this run takes
    // its server from there.
    EXPECT_EQ(DVGlobeInformation::defaultGlobeInformation().server().authPort(), authPort());
    EXPECT_TRUE(updates.asked.isEmpty());
}

TEST_F(ServerSettingWindow, AMalformedAddressSendsNothing)
{
    const qsizetype before = pings();
    // The last part exceeds 255, so the address check refuses it. The checks follow without
    // waiting, as the refusal comes before any request.
    fill(QStringLiteral("1.2.3.256"), authPort(), filePort());
    controller->performConfirm();
    EXPECT_TRUE(controller->messageIsError());
    EXPECT_EQ(controller->messageText(), Localization::text(QStringLiteral("Messages"), QStringLiteral("InputIPError")));
    EXPECT_EQ(pings(), before);
}

TEST_F(ServerSettingWindow, ANewerClientVersionAsksTheUpdateDelegate)
{
    Fault newer;
    newer.target = QStringLiteral("update.check");
    newer.kind = Fault::Kind::Reply;
    newer.reply = QJsonObject{{QStringLiteral("result"), QStringLiteral("update")}, {QStringLiteral("latest"), QStringLiteral("9.0.0")}};
    // The update.check request gets this reply whatever the real version is, so the test does not
    // depend on the client's version number.
    AppFixture::server().faults().add(newer);
    fill(host(), authPort(), filePort());
    controller->performConfirm();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !updates.asked.isEmpty(); }, 15000));
    EXPECT_EQ(updates.asked, QList<bool>{true});
    // The update question takes the place of the sign-in request, and the window stays open behind
    // it.
    EXPECT_EQ(wantLogin, 0);
    EXPECT_TRUE(controller->window()->isVisible());
}

TEST_F(ServerSettingWindow, VersionCheckErrors)
{
    // 500001 stops at the server's message, while 400003 is passed over and the sign-in window is
    // asked for as usual.
    const struct {
        qint64 code;
        bool goesOn;
    } cases[] = {{500001, false}, {400003, true}};
    for (const auto& c : cases) {
        wantLogin = 0;
        Fault error;
        error.target = QStringLiteral("update.check");
        error.errcode = c.code;
        // The code is part of the text, so the message awaited can only come from this case.
        error.errmsg = QStringLiteral("版本检查失败 %1").arg(c.code);
        AppFixture::server().faults().add(error);
        controller->setNecessary(true);
        fill(host(), authPort(), filePort());
        controller->performConfirm();
        if (c.goesOn) {
            EXPECT_TRUE(TestSupport::waitUntil([&] { return wantLogin == 1; }, 15000)) << c.code;
        } else {
            EXPECT_TRUE(TestSupport::waitUntil([&] { return controller->messageText() == error.errmsg; }, 15000))
                << controller->messageText().toStdString();
            // Read once the error text is on view, so the check has run its course and has not led
            // to sign-in.
            EXPECT_EQ(wantLogin, 0);
        }
        // Either way the server was stored and the window is no longer necessary.
        EXPECT_FALSE(controller->necessary()) << c.code;
        EXPECT_EQ(defaults().value(UserDefaultKeyServerID).toString(), host());
        EXPECT_FALSE(delegate.hasTerminated());
        AppFixture::server().faults().clear();
    }
}

TEST_F(ServerSettingWindow, ADeadPortStoresNothing)
{
    fill(host(), AppFixture::deadPort(), filePort());
    controller->performConfirm();
    ASSERT_TRUE(waitForMessage(QStringLiteral("ServerConfigFailed")));
    EXPECT_TRUE(controller->messageIsError());
    EXPECT_FALSE(defaults().contains(UserDefaultKeyServerID));
    EXPECT_EQ(wantLogin, 0);
}

TEST_F(ServerSettingWindow, CancelWithNothingStoredQuitsWithoutARequest)
{
    // With nothing stored there is no server to ask, so the quit can be checked at once, without
    // waiting.
    const qsizetype before = pings();
    controller->performCancel();
    EXPECT_TRUE(delegate.hasTerminated());
    EXPECT_EQ(pings(), before);
}

TEST_F(ServerSettingWindow, CancelFollowsThePingOfTheStoredServer)
{
    storeServer(authPort());
    controller->performCancel();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return wantLogin == 1; }, 15000));
    EXPECT_FALSE(delegate.hasTerminated());

    storeServer(AppFixture::deadPort());
    controller->performCancel();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return delegate.hasTerminated(); }, 15000));
    EXPECT_EQ(wantLogin, 1);
}

TEST_F(ServerSettingWindow, Closing)
{
    const auto hideLogin = [](int value) {
        return QVariantMap{{QStringLiteral("thirdauth"),
                            QVariantMap{{QStringLiteral("config"), QVariantMap{{QStringLiteral("hideLogin"), value}}}}}};
    };
    const struct {
        const char* what;
        bool store, answers;
        QVariant thirdPartyDic;
        bool quits;
    } cases[] = {
        {"nothing stored", false, false, {}, true},
        {"a silent server", true, false, {}, true},
        {"an answering server", true, true, {}, false},
        {"hideLogin 0", true, true, hideLogin(0), false},
        {"hideLogin 1", true, true, hideLogin(1), true},
    };
    for (const auto& c : cases) {
        AppDelegate owner;
        auto* closing = new ServerSettingWindowController(&owner);
        defaults().clear();
        if (c.store)
            storeServer(c.answers ? authPort() : AppFixture::deadPort());
        if (c.thirdPartyDic.isValid())
            defaults().setValue(QStringLiteral("ThirdPartyDic"), c.thirdPartyDic);
        wantLogin = 0;
        closing->showWindow();
        // The window goes once the stored server's ping, off the main thread, has decided.
        closing->window()->close();
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !closing->window()->isVisible(); }, 15000)) << c.what;
        EXPECT_FALSE(closing->isBusy()) << c.what;
        EXPECT_EQ(owner.hasTerminated(), c.quits) << c.what;
        EXPECT_EQ(wantLogin, c.quits ? 0 : 1) << c.what;
    }
}

} // namespace
