// The windows the delegate opens and replaces: the flips between sign-in and server settings with a
// fresh controller for the window flipped to, the start-up's own server-settings window marked
// necessary, and the terms gate, which starts no volume while the terms are asked and not accepted.
#include "app/AppDelegate.h"
#include "app/AppNotifications.h"
#include "docserver/FaultInjector.h"
#include "platform/NotificationCenter.h"
#include "tests/app/AppFixture.h"

#include <QApplication>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

class WindowSwitches : public ::testing::Test {
protected:
    static void SetUpTestSuite() { AppFixture::startServer(); }
    void TearDown() override { AppFixture::server().faults().clear(); }

    static void post(const QString& name) { NotificationCenter::defaultCenter().postNotificationName(name); }

    AppDelegate delegate;
};

TEST_F(WindowSwitches, EachFlipMakesAFreshControllerForTheWindowItTurnsTo)
{
    delegate.applicationDidFinishLaunching(); // no stored server: the necessary server settings
    ServerSettingWindowController* necessary = delegate.serverSettingWindowController();
    ASSERT_NE(necessary, nullptr);
    EXPECT_TRUE(necessary->necessary());
    delegate.showServerSettingWindowWithCode(2);
    EXPECT_EQ(delegate.serverSettingWindowController(), necessary); // reused

    delegate.showLoginWindowAllowAutoLogin(false);
    LoginWindowController* signIn = delegate.loginWindowController();
    post(NotificationWantServerSettingWindow);
    ServerSettingWindowController* flipped = delegate.serverSettingWindowController();
    EXPECT_NE(flipped, necessary);
    EXPECT_FALSE(flipped->necessary());
    EXPECT_EQ(flipped->showUpdateVersionDelegate(), &delegate);
    EXPECT_TRUE(delegate.animator()->flipRight());
    EXPECT_EQ(delegate.animator()->targetWindow(), flipped->window());

    post(NotificationWantLoginWindow);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate.loginWindowController() != signIn; }));
    EXPECT_FALSE(delegate.animator()->flipRight());
    EXPECT_EQ(delegate.animator()->targetWindow(), delegate.loginWindowController()->window());
}

TEST_F(WindowSwitches, TermsAskedAndNotAcceptedStartNoVolume)
{
    ASSERT_TRUE(AppFixture::signInAlice());
    Fault terms;
    terms.target = QStringLiteral("config.getoemconfigbysection");
    terms.kind = Fault::Kind::Reply;
    terms.reply = QJsonObject{{QStringLiteral("autoPopUserAgreement"), true}, {QStringLiteral("agreementText"), QStringLiteral("条款")}};
    AppFixture::server().faults().add(terms);
    delegate.addObservers();
    delegate.initialMenu();
    post(NotificationLoginSuccess);
    EXPECT_TRUE(TestSupport::waitUntil([] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.begin(), windows.end(), [](const QWidget* w) {
            return w->objectName() == QLatin1String("UserProtocolWindowController") && w->isVisible();
        });
    }));
    EXPECT_FALSE(delegate.serviceRunning());
    EXPECT_EQ(delegate.diskServiceProcessIdentifier(), 0);
}

} // namespace
