// A disk service that ends right after its launch is still supervised: here Diskmere finds no Dorvane
// on the bus (this program does not take its name) and quits at once; the client must leave its
// signed-in menu and ask for sign-in again.
#include "app/AppDelegate.h"
#include "app/AppNotifications.h"
#include "controls/DVStatusMenu.h"
#include "platform/NotificationCenter.h"
#include "tests/app/AppFixture.h"

#include <gtest/gtest.h>

TEST(ServiceEndsAtOnce, TheEndOfAServiceThatQuitAtOnceLeadsBackToSignIn)
{
    AppFixture::startServer();
    QString failure;
    ASSERT_TRUE(AppFixture::signInAlice(&failure)) << failure.toStdString();
    AppDelegate delegate;
    delegate.addObservers();
    delegate.initialMenu();
    const qsizetype from = TestSupport::logLines().size();
    NotificationCenter::defaultCenter().postNotificationName(NotificationLoginSuccess);
    EXPECT_TRUE(AppFixture::waitForLog(QStringLiteral("showLoginWindowAutoLoginIfNeeded: NO"), from, 15000));
    EXPECT_FALSE(delegate.serviceRunning());
    EXPECT_EQ(delegate.statusMenu()->items().size(), 8);
}
