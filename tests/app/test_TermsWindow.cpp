// The terms-of-use window: the box enables the button, the first tick alone sends the agreement, a
// refused agreement shows its alert and lets the user go on, the terms show as plain text, and the
// window cannot be closed.
#include "app/AppNotifications.h"
#include "app/UserProtocolWindowController.h"
#include "controls/DVReadProcotolButton.h"
#include "docserver/FaultInjector.h"
#include "docserver/RequestLog.h"
#include "platform/NotificationCenter.h"
#include "tests/app/AppFixture.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The server and the sign-in are shared by the suite, while each test has its own controller and
// so starts with an unticked box and no agreement sent from it.
class TermsWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        AppFixture::startServer();
        ASSERT_TRUE(AppFixture::signInAlice());
    }
    void SetUp() override
    {
        controller.showWindow();
        // findChild returns null when the object name or the type does not match, so renaming a
        // widget or changing its class shows up in the assertions below.
        box = controller.window()->findChild<DVReadProcotolButton*>(QStringLiteral("btnReadUserProtocol"));
        button = controller.window()->findChild<QPushButton*>(QStringLiteral("btnShowVolume"));
        ASSERT_NE(box, nullptr);
        ASSERT_NE(button, nullptr);
    }
    void TearDown() override { AppFixture::server().faults().clear(); }

    // The request log covers the whole suite, so a test compares with a count taken at its start
    // and not with a fixed number.
    static qsizetype agreements()
    {
        return AppFixture::server().requestLog().entriesFor(QStringLiteral("user.agreedtotermsofuse")).size();
    }
    // Clicks 6 pixels from the left edge at half height, not in the middle of the widget, where a
    // wide one would have its text. At a height of 20 that is the point (6, 10).
    void click() { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }

    UserProtocolWindowController controller;
    DVReadProcotolButton* box = nullptr;
    QPushButton* button = nullptr;
};

TEST_F(TermsWindow, TickUntickTickSendsOneAgreementAndTheButtonFollowsTheBox)
{
    const qsizetype before = agreements();
    EXPECT_FALSE(button->isEnabled());
    click();
    EXPECT_TRUE(button->isEnabled());
    click();
    EXPECT_FALSE(button->isEnabled());
    click();
    EXPECT_TRUE(button->isEnabled());
    // The agreement goes to the server off the main thread, once.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return agreements() == before + 1; }));
    // qWait keeps events running, so a second request caused by the third click would arrive in
    // this time and spoil the count.
    QTest::qWait(200);
    EXPECT_EQ(agreements(), before + 1);

    // Declared before the observer and therefore destroyed after it, so the counter outlives the
    // object its handler is tied to.
    int goOn = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(NotificationUserProtocolShowVolume, &observer, [&](const QVariantMap&) { ++goOn; });
    QTest::mouseClick(button, Qt::LeftButton);
    // No wait is needed: the notification reaches its observer within the click.
    EXPECT_EQ(goOn, 1);
}

TEST_F(TermsWindow, ARefusedAgreementShowsItsAlertAndTheUserGoesOn)
{
    Fault refused;
    refused.target = QStringLiteral("user.agreedtotermsofuse");
    refused.errcode = 500001;
    refused.errmsg = QStringLiteral("协议记录失败");
    AppFixture::server().faults().add(refused);
    const qsizetype from = TestSupport::logLines().size();
    click();
    EXPECT_TRUE(AppFixture::waitForLog(QStringLiteral("NOTE: alert (automatic): 协议记录失败"), from));
    // The button follows the box and not the server's answer, so it stays enabled after the
    // refusal.
    EXPECT_TRUE(button->isEnabled());
}

TEST_F(TermsWindow, TheTermsShowAsPlainTextAndTheWindowStays)
{
    // The text contains tags on purpose. If the view read them as HTML, its plain text would be
    // "第一条 链接" and the comparison would fail.
    const QString terms = QStringLiteral("<b>第一条</b> <a href=\"https://example.com\">链接</a>");
    controller.loadUserProtocol(terms);
    auto* view = controller.window()->findChild<QPlainTextEdit*>(QStringLiteral("txtViewUserProtocol"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->toPlainText(), terms);
    EXPECT_TRUE(view->isReadOnly());

    // close() returns false when the window refuses its close event. Escape is tried separately
    // because a dialog handles that key without going through close().
    EXPECT_FALSE(controller.window()->close());
    QTest::keyClick(controller.window(), Qt::Key_Escape);
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_FALSE(controller.window()->windowFlags() & Qt::WindowCloseButtonHint);
}

} // namespace
