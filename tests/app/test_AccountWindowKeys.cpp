// The settings, change-password and search windows on a real X display with a window manager: the Tab
// order of each, the first focus of the change-password window, Space on a tab, Return, and Escape.
#include "app/DVChangePasswordController.h"
#include "app/SearchWindowsController.h"
#include "app/SettingWindowsController.h"
#include "session/DVGlobeInformation.h"
#include "session/Localization.h"
#include "tests/app/AppFixture.h"
#include "tests/support/PrivateXServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Before main(): the test program's application opens this display.
PrivateXServer xServer;

// A macro because GTEST_SKIP() returns from the function it stands in; inside a helper it would
// leave only the helper. An empty reason means the display can be used.
#define SKIP_WITHOUT_WINDOW_SYSTEM()                                                                                   \
    if (!xServer.skipReason().isEmpty())                                                                               \
    GTEST_SKIP() << xServer.skipReason().toStdString()

// The placeholder gives comparisons and failure messages a readable name when no widget has the
// focus.
QString focusedName()
{
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("(none)");
}

// The window manager hands over the focus some time after the window is shown, so this polls
// instead of checking once.
bool waitForFocus(const char* name)
{
    return TestSupport::waitUntil([&] { return focusedName() == QLatin1String(name); }, 15000);
}

// Gives steps + 1 names, the starting widget first: tabs(3) returns four. Some widget must have
// the focus before each step, since the key is sent to it.
QStringList tabs(int steps)
{
    QStringList visited{focusedName()};
    for (int i = 0; i < steps; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << focusedName();
    }
    return visited;
}

class AccountWindowKeys : public ::testing::Test {
protected:
    // Runs once, before the first SetUp(), so it has to check for the display itself; otherwise
    // the server would start for tests that are then skipped.
    static void SetUpTestSuite()
    {
        if (xServer.skipReason().isEmpty()) {
            AppFixture::startServer();
            AppFixture::signInAlice();
        }
    }
    // A skip in SetUp() keeps the test body from running.
    void SetUp() override { SKIP_WITHOUT_WINDOW_SYSTEM(); }
};

TEST_F(AccountWindowKeys, TheChangePasswordWindow)
{
    DVChangePasswordController controller;
    controller.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller.window(), 15000));
    // The old-password field takes the focus by itself, then Tab goes down the form and its buttons.
    ASSERT_TRUE(waitForFocus("oldPassword")) << focusedName().toStdString();
    // Five steps over five widgets, so the last name shows that Tab wraps round to the first
    // field.
    EXPECT_EQ(tabs(5), (QStringList{QStringLiteral("oldPassword"), QStringLiteral("theNewpassword"), QStringLiteral("comfirmPassword"),
                                    QStringLiteral("okButton"), QStringLiteral("cancelButton"), QStringLiteral("oldPassword")}));
    // The focus is back on oldPassword, so two Tabs lead over theNewpassword to comfirmPassword.
    // Return is thus pressed in a field, not on the OK button, and must still submit the form.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(focusedName(), QStringLiteral("comfirmPassword"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // All three fields are empty, and the complaint is about the old password. The expected text
    // comes from the same localization table, so the check does not depend on the language.
    EXPECT_EQ(controller.window()->findChild<QLabel*>(QStringLiteral("errorMessage"))->text(),
              Localization::text(LocalizationDefaultTable, QStringLiteral("旧密码不能为空。")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !controller.window()->isVisible(); }));
}

TEST_F(AccountWindowKeys, TheSettingsWindow)
{
    SettingWindowsController controller;
    // The General pane must be the one shown, because the Tab order checked below ends on its
    // btnCheckClearCache.
    controller.selectGeneralPane();
    controller.showWindow();
    QWidget* window = controller.window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 15000));
    window->findChild<QWidget*>(QStringLiteral("btnAccount"))->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(tabs(3), (QStringList{QStringLiteral("btnAccount"), QStringLiteral("btnGeneral"), QStringLiteral("btnAbout"),
                                    QStringLiteral("btnCheckClearCache")}));
    // Space on a tab shows its pane.
    window->findChild<QWidget*>(QStringLiteral("btnAbout"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // isVisible() is also false for a widget inside a hidden parent, so these two checks tell
    // which pane is showing.
    EXPECT_TRUE(window->findChild<QLabel*>(QStringLiteral("txtAppVersion"))->isVisible());
    EXPECT_FALSE(window->findChild<QCheckBox*>(QStringLiteral("btnCheckClearCache"))->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !window->isVisible(); }));
}

TEST_F(AccountWindowKeys, TheSearchWindow)
{
    SearchWindowsController controller;
    controller.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller.window(), 15000));
    ASSERT_TRUE(waitForFocus("txtSearchInputField"));
    auto* field = controller.window()->findChild<QLineEdit*>(QStringLiteral("txtSearchInputField"));
    // Text is typed first so that the final check proves Escape cleared the field; an untouched
    // field would be empty anyway.
    QTest::keyClicks(field, QStringLiteral("Dorvane://Team"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !controller.window()->isVisible(); }));
    EXPECT_TRUE(field->text().isEmpty());
}

} // namespace
