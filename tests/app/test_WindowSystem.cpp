// The windows on a real X display with a window manager, for what only a window system shows: the Tab
// order, Return, Escape and Space of each window (sign-in, server settings, terms) as a table, the status menu by keys, the popups kept
// whole on the screen at its four corners, and the flip, which animates only while a compositing
// manager runs.
#include "app/AppDelegate.h"
#include "app/AppNotifications.h"
#include "app/LoginWindowController.h"
#include "app/ServerSettingWindowController.h"
#include "app/UserDefaults.h"
#include "app/UpdateWindowController.h"
#include "app/UserProtocolWindowController.h"
#include "controls/DVDiskMenuItem.h"
#include "controls/DVExitMenuItem.h"
#include "controls/DVSafariMenuItem.h"
#include "controls/DVServerSettingTextField.h"
#include "controls/DVStatusMenu.h"
#include "controls/InfoButton.h"
#include "controls/InfoPopover.h"
#include "controls/WindowAnimator.h"
#include "docserver/FaultInjector.h"
#include "docserver/RequestLog.h"
#include "platform/NotificationCenter.h"
#include "session/DVGlobeInformation.h"
#include "session/Localization.h"
#include "tests/app/AppFixture.h"
#include "tests/support/PrivateXServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Before main(): the test program's application opens this display.
PrivateXServer xServer;

// GTEST_SKIP returns from the function it stands in, so this macro works only directly in SetUp()
// or a test body; inside a helper it would end just the helper and the test would run on.
#define SKIP_WITHOUT_WINDOW_SYSTEM()                                                                                   \
    if (!xServer.skipReason().isEmpty())                                                                               \
    GTEST_SKIP() << xServer.skipReason().toStdString()

// Shows the window and waits until the window manager has made it the active one.
::testing::AssertionResult activate(QWidget* window)
{
    // The window has to be mapped before a window manager can activate it, so show() comes first.
    window->show();
    window->raise();
    window->activateWindow();
    // The failure goes back as a result and not as an ASSERT in here, which would return from this
    // helper only; the caller's ASSERT_TRUE then ends the test itself.
    if (!QTest::qWaitForWindowActive(window, 15000))
        return ::testing::AssertionFailure() << "the window manager did not activate " << window->objectName().toStdString();
    return ::testing::AssertionSuccess();
}

QString focusedName()
{
    // With no focus at all the list of names gets "(none)", so a lost focus shows up as a readable
    // mismatch and not as a null pointer.
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("(none)");
}

// Tabs from the first name once around; the names the focus visits, the first one again at the end.
QStringList tabRound(QWidget* window, const QString& first, int steps)
{
    // The name must be the object name of a child that can take the focus: the result is used
    // without a check, and the keys below need a focused widget to go to.
    QWidget* start = window->findChild<QWidget*>(first);
    start->setFocus(Qt::TabFocusReason);
    QTest::qWait(50);
    QStringList visited{focusedName()};
    // Each Tab goes to the widget that holds the focus at that moment, so the walk follows the
    // window's own order. The list has one name more than there are steps: 2 steps over two
    // controls give first, second, first.
    for (int i = 0; i < steps; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << focusedName();
    }
    return visited;
}

// gtest builds a new fixture, and with it a new delegate, for each test, while the document server
// is started once and serves the whole suite. Its request log and its faults therefore outlast a
// single test, and the tests have to count from a baseline and take their faults away themselves.
class WindowSystem : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Without a display each test is skipped in SetUp(), so no server is started for them.
        if (xServer.skipReason().isEmpty())
            AppFixture::startServer();
    }
    void SetUp() override
    {
        // Has to come first: without a display the suite started no server, and the next lines ask
        // for it. A skip in SetUp() also keeps the test body from running.
        SKIP_WITHOUT_WINDOW_SYSTEM();
        DocServer& server = AppFixture::server();
        DVGlobeInformation& record = DVGlobeInformation::defaultGlobeInformation();
        record.setServer(DVGlobeServer(server.host(), QString::number(server.authPort()), QString::number(server.filePort())));
        record.update();
        // Stored preferences would otherwise carry over from one test to the next and change what
        // a window shows first or what Cancel does.
        UserDefaults::standardUserDefaults().clear();
    }

    AppDelegate delegate;
};

TEST_F(WindowSystem, TheSignInWindowByKeys)
{
    auto* controller = new LoginWindowController(&delegate);
    QWidget* window = controller->window();
    ASSERT_TRUE(activate(window));
    // The keys wait until the controller is idle, so that work begun when the window opened cannot
    // change the controls in the middle of the Tab round.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !controller->isBusy(); }, 30000));
    // Every control in reading order, the hidden one left out, and round again.
    EXPECT_EQ(tabRound(window, QStringLiteral("txtUserName"), 6),
              (QStringList{QStringLiteral("txtUserName"), QStringLiteral("txtPassword"), QStringLiteral("btnRememberPassword"),
                           QStringLiteral("btnAutoLogin"), QStringLiteral("btnLogin"), QStringLiteral("btnServerSetting"),
                           QStringLiteral("txtUserName")}));

    int successes = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(NotificationLoginSuccess, &observer, [&](const QVariantMap&) { ++successes; });
    const auto signIns = [] { return AppFixture::server().requestLog().entriesFor(QStringLiteral("auth1.getnew")).size(); };
    // The log belongs to the suite's server and can already hold sign-ins of earlier tests, so the
    // cases compare the growth since this point.
    const qsizetype before = signIns();
    auto* name = window->findChild<QLineEdit*>(QStringLiteral("txtUserName"));
    auto* password = window->findChild<QLineEdit*>(QStringLiteral("txtPassword"));
    QWidget* button = window->findChild<QWidget*>(QStringLiteral("btnLogin"));
    // The expected number is a running total since the baseline, not a count per case: the first
    // three keys send nothing, the wrong password makes it 1 and the right one 2. The order of the
    // rows therefore matters.
    const struct {
        const char* what;
        QString user, secret;
        QWidget* focus;
        Qt::Key key;
        int signInsAfter;
    } cases[] = {
        {"Space on the sign-in button while it is off", QString(), QString(), button, Qt::Key_Space, 0},
        {"Return on the sign-in button while it is off", QString(), QString(), button, Qt::Key_Return, 0},
        {"Return in a field with the other empty", QStringLiteral("alice"), QString(), name, Qt::Key_Return, 0},
        {"Space on the sign-in button once filled", QStringLiteral("alice"), QStringLiteral("wrong"), button, Qt::Key_Space, 1},
        {"Return in the password field once filled", QStringLiteral("alice"), QStringLiteral("alice-password"), password, Qt::Key_Return, 2},
    };
    for (const auto& c : cases) {
        // Each case starts from two empty fields. The text is then typed as key events, as a user
        // would enter it; an empty string types nothing and leaves its field empty.
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        name->clear();
        password->clear();
        QTest::keyClicks(name, c.user);
        QTest::keyClicks(password, c.secret);
        // keyClicks() sends its events straight to the field it is given and does not move the
        // focus, so the control under test gets the focus explicitly before its key.
        c.focus->setFocus(Qt::TabFocusReason);
        QTest::keyClick(c.focus, c.key);
        // A key that starts a sign-in may not have made the controller busy yet. Without this
        // pause the wait below could pass at once and the count be read too early, also in the
        // cases that expect no request.
        QTest::qWait(100);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !controller->isBusy(); }, 30000)) << c.what;
        EXPECT_EQ(signIns() - before, c.signInsAfter) << c.what;
    }
    // Two sign-ins reached the server but only the one with the right password may post the
    // success; the refused one must not.
    EXPECT_EQ(successes, 1);
}

TEST_F(WindowSystem, TheIdentityServiceFormByKeys)
{
    // Replaces the server's configuration reply with one that offers an identity service, which is
    // what makes the sign-in window open with the other form.
    Fault offered;
    offered.target = QStringLiteral("auth1.getconfig");
    offered.kind = Fault::Kind::Reply;
    // Zero keeps the fault in force until it is cleared, however often the configuration is asked
    // for; a positive number would use it up after that many requests.
    offered.times = 0;
    offered.reply = QJsonObject{
        {QStringLiteral("thirdauth"),
         QJsonObject{{QStringLiteral("id"), QStringLiteral("idp")},
                     {QStringLiteral("config"), QJsonObject{{QStringLiteral("authServer"), QStringLiteral("https://idp.example/login?a=1")}}}}}};
    AppFixture::server().faults().add(offered);
    // Made after the fault is in place, so that the controller's first look at the configuration
    // already meets the offer.
    auto* controller = new LoginWindowController(&delegate);
    QWidget* window = controller->window();
    ASSERT_TRUE(activate(window));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !controller->isBusy(); }, 30000));
    // With the password form hidden its buttons are still reachable, the identity service's first.
    EXPECT_EQ(focusedName(), QStringLiteral("btnThirdLogin"));
    // Three steps give four names, the last of them the start again, which proves that nothing
    // else in this form takes the focus.
    EXPECT_EQ(tabRound(window, QStringLiteral("btnThirdLogin"), 3),
              (QStringList{QStringLiteral("btnThirdLogin"), QStringLiteral("btnChangeNormalMode"), QStringLiteral("btnServerSetting"),
                           QStringLiteral("btnThirdLogin")}));
    // Space on the way back shows the password form.
    QWidget* back = window->findChild<QWidget*>(QStringLiteral("btnChangeNormalMode"));
    back->setFocus(Qt::TabFocusReason);
    QTest::keyClick(back, Qt::Key_Space);
    // isVisible() is true only when the view and all its parents are shown, so this also fails if
    // the form stays inside a hidden container.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return window->findChild<QWidget*>(QStringLiteral("viewNormal"))->isVisible(); }, 5000));
    // The server outlives this test and the fixture has no TearDown(), so a fault left here would
    // give later sign-in windows the identity service form too.
    AppFixture::server().faults().clear();
}

TEST_F(WindowSystem, TheServerSettingsWindowByKeys)
{
    auto* controller = new ServerSettingWindowController(&delegate);
    controller->showServerSettingWindowWithCode(0);
    QWidget* window = controller->window();
    ASSERT_TRUE(activate(window));
    // The round is read while the form is still untouched. Five steps over five controls end on
    // the address field again, with Cancel before the confirming button.
    EXPECT_EQ(tabRound(window, QStringLiteral("txtServerAddress"), 5),
              (QStringList{QStringLiteral("txtServerAddress"), QStringLiteral("txtAuthPort"), QStringLiteral("txtFilePort"),
                           QStringLiteral("btnCancel"), QStringLiteral("btnConfirm"), QStringLiteral("txtServerAddress")}));

    // Return in a filled form checks the server; Escape is Cancel, which with nothing stored quits.
    int wantLogin = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(NotificationWantLoginWindow, &observer, [&](const QVariantMap&) { ++wantLogin; });
    // The fields get the address of the running test server, so the check that Return starts has
    // something real to reach.
    QTest::keyClicks(controller->serverAddressField(), AppFixture::server().host());
    QTest::keyClicks(controller->authPortField(), QString::number(AppFixture::server().authPort()));
    QTest::keyClicks(controller->filePortField(), QString::number(AppFixture::server().filePort()));
    QTest::keyClick(controller->filePortField(), Qt::Key_Return);
    // The wish for the sign-in window is the sign that the check went through. It arrives after
    // network traffic, hence the wait and not a direct comparison.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return wantLogin == 1; }, 30000));

    // A second controller, because the first one has finished with a successful check and Cancel
    // has to be tried on a window that is still waiting for input.
    auto* cancelling = new ServerSettingWindowController(&delegate);
    cancelling->showServerSettingWindowWithCode(0);
    ASSERT_TRUE(activate(cancelling->window()));
    // The check above may have stored the server. Cancel quits only with nothing stored, so the
    // preferences are emptied again just before Escape.
    UserDefaults::standardUserDefaults().clear();
    QTest::keyClick(cancelling->window(), Qt::Key_Escape);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return delegate.hasTerminated(); }, 15000));
}

TEST_F(WindowSystem, TheTermsWindowByKeys)
{
    auto* controller = new UserProtocolWindowController(&delegate);
    controller->showWindow();
    controller->loadUserProtocol(QStringLiteral("The terms.\n"));
    QWidget* window = controller->window();
    ASSERT_TRUE(activate(window));
    // The button that goes on is missing from this round because it is disabled until the box is
    // ticked, and Qt's Tab order passes over disabled widgets.
    EXPECT_EQ(tabRound(window, QStringLiteral("txtViewUserProtocol"), 2),
              (QStringList{QStringLiteral("txtViewUserProtocol"), QStringLiteral("btnReadUserProtocol"), QStringLiteral("txtViewUserProtocol")}));
    int goOn = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(NotificationUserProtocolShowVolume, &observer, [&](const QVariantMap&) { ++goOn; });
    auto* box = window->findChild<QAbstractButton*>(QStringLiteral("btnReadUserProtocol"));
    auto* button = window->findChild<QAbstractButton*>(QStringLiteral("btnShowVolume"));
    // The rows build on each other: the tick from the first enables the button for the second, and
    // the third takes it away for the fourth. The last number is a running total, so it stays 1
    // after the box is unticked.
    const struct {
        const char* what;
        QAbstractButton* focus;
        Qt::Key key;
        bool ticked;
        int goOn;
    } cases[] = {
        {"Space ticks the box", box, Qt::Key_Space, true, 0},
        {"Return on the enabled button goes on", button, Qt::Key_Return, true, 1},
        {"Space unticks the box", box, Qt::Key_Space, false, 1},
        {"the disabled button takes no key", button, Qt::Key_Space, false, 1},
    };
    for (const auto& c : cases) {
        // A disabled button does not take the focus, but keyClick() sends the key to the widget it
        // is given all the same, so the last row does test that the button ignores it.
        c.focus->setFocus(Qt::TabFocusReason);
        QTest::keyClick(c.focus, c.key);
        QCoreApplication::processEvents();
        EXPECT_EQ(box->isChecked(), c.ticked) << c.what;
        EXPECT_EQ(goOn, c.goOn) << c.what;
        // The button has no state of its own in the table: it must be enabled exactly when the box
        // is ticked.
        EXPECT_EQ(button->isEnabled(), c.ticked) << c.what;
    }
    // Escape does not leave the terms.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(WindowSystem, TheUpdatePromptByKeys)
{
    UpdateWindowController prompt(&delegate);
    QList<int> answers;
    const QVariantMap reply{{QStringLiteral("result"), QStringLiteral("optional")}, {QStringLiteral("latest"), QStringLiteral("9.0")}};
    // The call returns while the prompt is still open: the keys below are pressed after it, and
    // the answer arrives through the callback.
    prompt.runModal(reply, [&](int answer) { answers << answer; });
    QWidget* window = prompt.window();
    ASSERT_TRUE(activate(window));
    // The focus has to start on this button, since the second showing further down presses Return
    // without choosing a control first.
    EXPECT_EQ(focusedName(), QStringLiteral("btnUpdateNow"));
    EXPECT_EQ(tabRound(window, QStringLiteral("btnUpdateNow"), 2),
              (QStringList{QStringLiteral("btnUpdateNow"), QStringLiteral("btnLater"), QStringLiteral("btnUpdateNow")}));
    // Neither Escape nor the window manager's close ends it.
    QTest::keyClick(window, Qt::Key_Escape);
    window->close();
    // Gives a close that does take effect time to be carried out before the window is checked;
    // otherwise the test could pass merely by looking too soon.
    QTest::qWait(100);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(answers.isEmpty());
    // Return on the focused "以后再说" answers it; shown again, Return on "立即更新".
    window->findChild<QWidget*>(QStringLiteral("btnLater"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(answers, QList<int>{UpdateWindowController::Later});
    // The same prompt is used again although its last focus was on the other button. The Return
    // below answers with an update only if showing it puts the focus back on the first one.
    prompt.runModal(reply, [&](int answer) { answers << answer; });
    ASSERT_TRUE(activate(window));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(answers, (QList<int>{UpdateWindowController::Later, UpdateWindowController::UpdateNow}));
}

TEST_F(WindowSystem, TheStatusMenuByKeys)
{
    DVStatusMenu menu;
    DVDiskMenuItem disk;
    DVSafariMenuItem web;
    DVExitMenuItem quit;
    // The casts give the braced list a single element type; from three different pointer types the
    // compiler could not deduce one.
    for (DVStatusMenuItem* item : {static_cast<DVStatusMenuItem*>(&disk), static_cast<DVStatusMenuItem*>(&web),
                                   static_cast<DVStatusMenuItem*>(&quit)})
        menu.addItem(item);
    // Only the middle item is refused, so moving between the first and the last has to pass over a
    // disabled one.
    menu.setValidation([&](DVStatusMenuItem* item) { return item != &web; });
    QStringList chosen;
    QObject::connect(&disk, &QAction::triggered, [&] { chosen << QStringLiteral("disk"); });
    QObject::connect(&quit, &QAction::triggered, [&] { chosen << QStringLiteral("quit"); });
    // With disk, web (off) and quit in the menu, Down, Down, Space goes to disk, skips web and
    // triggers quit. Up from no highlight lands on quit, and Down from there wraps round to disk.
    const struct {
        const char* what;
        QList<Qt::Key> keys;
        QStringList chosen;
        bool staysOpen;
    } cases[] = {
        {"Down and Return choose the first item", {Qt::Key_Down, Qt::Key_Return}, {QStringLiteral("disk")}, false},
        {"Down skips the disabled item", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Space}, {QStringLiteral("quit")}, false},
        {"Up from nothing goes to the last item", {Qt::Key_Up, Qt::Key_Enter}, {QStringLiteral("quit")}, false},
        {"Down wraps round", {Qt::Key_Up, Qt::Key_Down, Qt::Key_Return}, {QStringLiteral("disk")}, false},
        {"Return without a highlight chooses nothing", {Qt::Key_Return}, {}, true},
        {"Escape closes without a choice", {Qt::Key_Down, Qt::Key_Escape}, {}, false},
    };
    for (const auto& c : cases) {
        chosen.clear();
        menu.popup(QPoint(200, 200));
        // Keys sent before the popup is on the screen could be lost, so each case waits for it
        // first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu)) << c.what;
        for (const Qt::Key key : c.keys)
            QTest::keyClick(&menu, key);
        QCoreApplication::processEvents();
        EXPECT_EQ(chosen, c.chosen) << c.what;
        EXPECT_EQ(menu.isVisible(), c.staysOpen) << c.what;
        // One case leaves the menu open on purpose. Hiding it here lets each row start from a new
        // popup, on which the rows that expect no highlight at the start depend.
        menu.hide();
    }

    // As a window (no tray) it stays after a choice: it is the way back to the application.
    menu.showAsWindow();
    // As an ordinary window the menu does not grab the keyboard like a popup, so it has to be
    // activated before it gets keys.
    ASSERT_TRUE(activate(&menu));
    chosen.clear();
    QTest::keyClick(&menu, Qt::Key_Down);
    QTest::keyClick(&menu, Qt::Key_Return);
    EXPECT_EQ(chosen, QStringList{QStringLiteral("disk")});
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(menu.windowTitle(), QStringLiteral("Dorvane"));
}

TEST_F(WindowSystem, PopupsStayWholeOnTheScreenAtItsFourCorners)
{
    // The available area leaves out what panels reserve, so staying inside it is stricter than
    // staying on the screen.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    DVStatusMenu menu;
    DVDiskMenuItem disk;
    DVExitMenuItem quit;
    menu.addItem(&disk);
    menu.addItem(&quit);
    QWidget holder;
    // Without a frame the window's position and size are exactly the numbers computed below, with
    // no title bar added by the window manager.
    holder.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    holder.resize(60, 40);
    auto* info = new InfoButton(&holder);
    // Puts the button's centre at 30,20 inside the holder, which is the offset taken off the
    // pointer position when the holder is moved to a corner.
    info->setGeometry(20, 10, 20, 20);
    // One long text: 150 words in a line would run far off the screen.
    info->setContent(QStringLiteral("words ").repeated(150).trimmed());
    // QRect's right and bottom are the last pixels inside the area, so these four points still
    // belong to it: an area 1000 wide from 0 has its right corners at 999.
    const struct {
        const char* corner;
        QPoint pointer;
    } corners[] = {
        {"top left", area.topLeft()},
        {"top right", area.topRight()},
        {"bottom left", area.bottomLeft()},
        {"bottom right", area.bottomRight()},
    };
    for (const auto& c : corners) {
        menu.popup(c.pointer);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu)) << c.corner;
        EXPECT_TRUE(area.contains(menu.frameGeometry())) << c.corner << ": the menu at " << menu.frameGeometry().x() << ","
                                                         << menu.frameGeometry().y();
        menu.hide();

        // Keeps the 60 by 40 holder itself inside the area. With a right edge at 999 the wish is
        // 969, which is cut to 940, so the holder covers 940 to 999; at a left edge of 0 the wish
        // of -30 becomes 0.
        holder.move(std::clamp(c.pointer.x() - 30, area.left(), area.right() - 59),
                    std::clamp(c.pointer.y() - 20, area.top(), area.bottom() - 39));
        ASSERT_TRUE(activate(&holder)) << c.corner;
        QTest::mouseClick(info, Qt::LeftButton);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return info->isPopoverShown(); }, 5000)) << c.corner;
        // The button hands out no pointer to its popover, so it is looked for among the
        // application's top-level windows.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* shown = qobject_cast<InfoPopover*>(top); shown && shown->isVisible()) {
                EXPECT_TRUE(area.contains(shown->frameGeometry())) << c.corner;
                EXPECT_LE(shown->width(), 400) << c.corner << ": the long text wraps";
                // Closed before the next corner, where a popover that is still visible would be
                // found and measured in place of the new one.
                shown->close();
            }
        }
        holder.hide();
    }
}

TEST_F(WindowSystem, TheFlipAnimatesOnlyWhileACompositorRuns)
{
    QWidget from;
    QWidget to;
    from.resize(300, 200);
    to.resize(300, 200);
    from.move(300, 200);
    ASSERT_TRUE(activate(&from));
    WindowAnimator animator;

    // Without a compositor the overlay would paint the screen black: the windows switch at once.
    animator.flip(&from, &to);
    // Checked straight after the call and without a wait: the switch has to be complete when
    // flip() returns.
    EXPECT_EQ(animator.overlay(), nullptr);
    EXPECT_TRUE(to.isVisible());
    EXPECT_FALSE(from.isVisible());

    QString reason;
    // Started only now because the first half needs a display without one. If it cannot be
    // started, the test ends as skipped after the first half has been checked.
    if (!xServer.startCompositor(&reason))
        GTEST_SKIP() << reason.toStdString();
    // The windows change roles, since the first flip left the second one showing.
    animator.flip(&to, &from);
    EXPECT_NE(animator.overlay(), nullptr);
    EXPECT_NE(animator.animation(), nullptr);
    // The overlay has to go by itself at the end of the animation, and the window turned to must
    // then be showing.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return animator.overlay() == nullptr && from.isVisible(); }, 15000));
    // The display is shared by all tests of the program, and those that run later expect it as it
    // was at the start.
    xServer.stopCompositor();
}

} // namespace
