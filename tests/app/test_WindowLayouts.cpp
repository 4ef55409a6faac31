// The windows' layouts in each language, at the scale the run gives (this program runs at scale 1 and,
// as app.WindowLayoutsScale2, at scale 2): no text is cut (each label's, check box's and button's text
// fits the room it has, wrapped labels in their height), nothing runs out of its parent, no picture
// covers a title, and the pictures are drawn for the screen's pixels.
#include "app/AppDelegate.h"
#include "app/DVChangePasswordController.h"
#include "app/LoginWindowController.h"
#include "app/SearchWindowsController.h"
#include "app/ServerSettingWindowController.h"
#include "app/UpdateWindowController.h"
#include "app/SettingWindowsController.h"
#include "app/UserProtocolWindowController.h"
#include "app/updateProgressWindowController.h"
#include "controls/DVCustomButton.h"
#include "controls/DVDiskMenuItem.h"
#include "controls/DVExitMenuItem.h"
#include "controls/DVLogoutMenuItem.h"
#include "controls/DVSafariMenuItem.h"
#include "controls/DVSettingMenuItem.h"
#include "controls/DVStatusMenu.h"
#include "session/DVGlobeInformation.h"
#include "session/Localization.h"
#include "tests/app/AppFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Language = Localization::Language;

// Every fault of the window's visible widgets, one line each.
QStringList layoutFaults(QWidget* window)
{
    QStringList faults;
    const auto where = [](const QWidget* w) {
        return QStringLiteral("%1 (%2)").arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()));
    };
    // findChildren goes down through all levels, so a nested widget is held against its own parent
    // and not against the window. The window itself is not in the list.
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // isVisibleTo asks whether the widget would show if the window did, so widgets on a hidden
        // pane are left out. A child that is a window of its own has its geometry in screen
        // coordinates, which cannot be compared with its parent's rectangle.
        if (!widget->isVisibleTo(window) || widget->isWindow())
            continue;
        // Geometry is in the parent's coordinates and the parent's rect starts at 0,0. Touching
        // edges count as inside: a child at 0,0 of 300 x 40 passes in a parent of 300 x 40 and
        // fails in one of 299 x 40.
        if (QWidget* parent = widget->parentWidget(); parent && !parent->rect().contains(widget->geometry()))
            faults << where(widget) + QStringLiteral(" runs out of its parent");
        // Controls side by side must not lie over each other.
        if (qobject_cast<QAbstractButton*>(widget) && widget->parentWidget()) {
            // children() gives direct children only, so just the buttons that share this parent
            // are compared.
            for (QObject* other : widget->parentWidget()->children()) {
                auto* sibling = qobject_cast<QAbstractButton*>(other);
                // The name order reports an overlapping pair once: for btnA and btnB the line
                // comes when widget is btnA, and the turn of btnB skips it. The comparison
                // therefore relies on sibling buttons having different object names.
                if (sibling && sibling != widget && sibling->isVisibleTo(window) && sibling->objectName() > widget->objectName()
                    && sibling->geometry().intersects(widget->geometry()))
                    faults << where(widget) + QStringLiteral(" lies over ") + where(sibling)
                                  + QStringLiteral(" (widths %1 and %2)").arg(widget->width()).arg(sibling->width());
            }
        }
        if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty()) {
            // A wrapped label keeps its width and is asked how tall its text gets at that width,
            // so only the height can fail. If the text of a 200 wide label wraps to 48 high and
            // the label has 32, the fault reads 200 x 48 against 200 x 32. An unwrapped label must
            // have room for its whole size hint.
            const QSize needs = label->wordWrap() ? QSize(label->width(), label->heightForWidth(label->width())) : label->sizeHint();
            if (needs.width() > label->width() || needs.height() > label->height())
                faults << where(label) + QStringLiteral(" cuts \"%1\" (it needs %2 x %3, it has %4 x %5)")
                                             .arg(label->text()).arg(needs.width()).arg(needs.height()).arg(label->width()).arg(label->height());
        }
        // A DVCustomButton reports its own title and picture rectangles, so it is judged by those.
        // The else branch keeps it from being measured by its size hint as well.
        if (auto* custom = qobject_cast<DVCustomButton*>(widget)) {
            const QRect title = custom->titleRect();
            if (!title.isEmpty() && !custom->rect().contains(title))
                faults << where(custom) + QStringLiteral(" cuts its title \"%1\"").arg(custom->text());
            if (!title.isEmpty() && custom->pictureRect().intersects(title))
                faults << where(custom) + QStringLiteral(": its picture covers its title");
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !button->text().isEmpty()) {
            // Only the width is compared for the other buttons, check boxes included. The hint
            // counts the frame or the check mark along with the text.
            if (button->sizeHint().width() > button->width())
                faults << where(button) + QStringLiteral(" cuts \"%1\"").arg(button->text());
        }
    }
    return faults;
}

// Call this once the window is shown and its texts are set, since hidden widgets are not measured.
// The check does not end the test, so a caller goes on to its next window or pane, and one failure
// lists all the faults found.
void expectNoFaults(QWidget* window)
{
    const QStringList faults = layoutFaults(window);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// The longest of the texts the key has in the tables (the labels must take each).
void showLongestMessage(QLabel* label, const QStringList& keys)
{
    QString longest;
    // Length is counted in characters, not pixels, and the first of equally long texts stays. With
    // no keys the label gets an empty text, which layoutFaults does not measure.
    for (const QString& key : keys) {
        const QString text = Localization::text(QStringLiteral("Messages"), key);
        if (text.size() > longest.size())
            longest = text;
    }
    label->setText(longest);
    // A message label may be hidden until there is something to say, and a hidden label would be
    // skipped by the measuring.
    label->show();
}

// Each test runs once per language. The language is set in SetUp, before the test body builds its
// windows, so their texts are looked up in the language under test.
class WindowLayouts : public ::testing::TestWithParam<Language> {
protected:
    static void SetUpTestSuite()
    {
        // Done once for the suite: the shared record is pointed at the local server's address and
        // ports, so the windows that make calls reach a server that answers.
        DocServer& server = AppFixture::startServer();
        DVGlobeInformation& record = DVGlobeInformation::defaultGlobeInformation();
        record.setServer(DVGlobeServer(server.host(), QString::number(server.authPort()), QString::number(server.filePort())));
        record.update();
    }
    void SetUp() override { Localization::setLanguage(GetParam()); }
    // The language is process-wide; taking the setting back keeps it from reaching tests that run
    // later in the same program.
    void TearDown() override { Localization::setLanguage(std::nullopt); }

    AppDelegate delegate;
};

TEST_P(WindowLayouts, TheSignInWindow)
{
    auto* controller = new LoginWindowController(&delegate);
    controller->showWindow();
    // The window is busy for a while after it opens and may still change what it shows. It is
    // measured only when that is over; after 30 s without an end the test stops here.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !controller->isBusy(); }, 30000));
    QWidget* window = controller->window();
    // The longest failure texts the window shows inline.
    auto* failure = window->findChild<QLabel*>(QStringLiteral("txtErrorMessage"));
    showLongestMessage(failure, {QStringLiteral("401003"), QStringLiteral("401020"), QStringLiteral("401033"), QStringLiteral("401035"),
                                 QStringLiteral("401036"), QStringLiteral("403171"), QStringLiteral("404006")});
    expectNoFaults(window);
    // A server's own description after "LoginFailedBy" takes up to three lines.
    failure->setText(LoginWindowController::failureText(
        DVError(DVServerErrorDomain, 499999, QString(), {{NSLocalizedDescriptionKey, QStringLiteral("服务器拒绝了这次登录请求，请联系管理员确认账号状态与权限设置是否正确")}})));
    // Measured again because the label now holds another text: each pass judges only the texts
    // present at that moment.
    expectNoFaults(window);

    // The pictures are drawn for the screen's pixels: sharp at every scale.
    const qreal ratio = qApp->devicePixelRatio();
    for (const char* name : {"imageViewLogo", "imageViewUser", "imageViewPasswords"}) {
        const QPixmap picture = window->findChild<QLabel*>(QLatin1String(name))->pixmap();
        // A null picture has no size to compare, so the test stops here with the label's name.
        ASSERT_FALSE(picture.isNull()) << name;
        EXPECT_EQ(picture.devicePixelRatio(), ratio) << name;
        // The size is compared in device-independent units. At scale 2 a 40 x 40 label needs a
        // picture of 80 x 80 pixels with ratio 2; one of 40 x 40 pixels with ratio 2 would come
        // out as 20 x 20 and fail.
        EXPECT_EQ(picture.deviceIndependentSize().toSize(), window->findChild<QLabel*>(QLatin1String(name))->size()) << name;
    }
}

TEST_P(WindowLayouts, TheServerSettingsWindow)
{
    auto* controller = new ServerSettingWindowController(&delegate);
    controller->showServerSettingWindowWithCode(2);
    QWidget* window = controller->window();
    // The longest of the three messages replaces whatever the window shows for its code, so the
    // label is measured at its fullest.
    showLongestMessage(window->findChild<QLabel*>(QStringLiteral("txtMessage")),
                       {QStringLiteral("ServerConfigFailed"), QStringLiteral("InputDomainError"), QStringLiteral("InputIPError")});
    expectNoFaults(window);
}

TEST_P(WindowLayouts, TheTermsWindow)
{
    auto* controller = new UserProtocolWindowController(&delegate);
    controller->showWindow();
    expectNoFaults(controller->window());
}

TEST_P(WindowLayouts, TheUpdateWindows)
{
    UpdateWindowController prompt(&delegate);
    // The call returns without anyone having answered the prompt, which lets the next lines
    // measure the window. The answer's callback does nothing here. The long version number makes
    // the text that names it wide.
    prompt.runModal({{QStringLiteral("result"), QStringLiteral("optional")}, {QStringLiteral("latest"), QStringLiteral("10.12.1024.65535")}},
                    [](int) {});
    expectNoFaults(prompt.window());
    const QLabel* image = prompt.window()->findChild<QLabel*>(QStringLiteral("imageView"));
    EXPECT_EQ(image->pixmap().devicePixelRatio(), qApp->devicePixelRatio());
    // The prompt is put away before the progress window opens, so the second window is measured on
    // its own.
    prompt.window()->hide();
    updateProgressWindowController progress(&delegate);
    progress.showWindow();
    progress.setProgress(42);
    expectNoFaults(progress.window());
}

TEST_P(WindowLayouts, TheStatusMenuWindow)
{
    // Locals are destroyed in reverse order, so the items are gone before the menu they were added
    // to. Keep the menu declared first.
    DVStatusMenu menu;
    DVDiskMenuItem disk;
    DVSafariMenuItem web;
    DVSettingMenuItem settings;
    DVLogoutMenuItem signOut;
    DVExitMenuItem quit;
    // The casts give the braced list one element type; five different pointer types would not
    // compile in a range loop.
    for (DVStatusMenuItem* item : {static_cast<DVStatusMenuItem*>(&disk), static_cast<DVStatusMenuItem*>(&web),
                                   static_cast<DVStatusMenuItem*>(&settings), static_cast<DVStatusMenuItem*>(&signOut),
                                   static_cast<DVStatusMenuItem*>(&quit)})
        menu.addItem(item);
    menu.showAsWindow();
    expectNoFaults(&menu);
    // The pictures are asked from the items themselves, since the layout check looks at rectangles
    // and never at a picture's resolution.
    for (DVStatusMenuItem* item : menu.items())
        EXPECT_EQ(item->DVImage().devicePixelRatio(), qApp->devicePixelRatio()) << item->text().toStdString();
}

TEST_P(WindowLayouts, TheSettingsWindowsPanes)
{
    SettingWindowsController controller;
    controller.selectGeneralPane();
    controller.showWindow();
    QWidget* window = controller.window();
    // Only the chosen pane is visible and hidden widgets are skipped, so each tab has to be
    // selected before its pane is measured. The trace puts the tab's name into a failure raised
    // inside the helper.
    for (const char* tab : {"btnGeneral", "btnAccount", "btnAbout"}) {
        SCOPED_TRACE(tab);
        controller.buttonClicked(window->findChild<QAbstractButton*>(QLatin1String(tab)));
        expectNoFaults(window);
    }
    // findChild also reaches widgets on panes that are not showing, so the pictures are checked
    // without switching tabs again.
    for (const char* name : {"imageViewUser", "imageViewSettingLogo"}) {
        const auto* label = window->findChild<QLabel*>(QLatin1String(name));
        ASSERT_FALSE(label->pixmap().isNull()) << name;
        EXPECT_EQ(label->pixmap().devicePixelRatio(), qApp->devicePixelRatio()) << name;
        EXPECT_EQ(label->pixmap().deviceIndependentSize().toSize(), label->size()) << name;
    }
}

TEST_P(WindowLayouts, TheChangePasswordWindow)
{
    DVChangePasswordController controller;
    controller.showWindow();
    QWidget* window = controller.window();
    // The longer hint and the longest message.
    auto* hint = window->findChild<QLabel*>(QStringLiteral("passwordRegulation"));
    hint->setText(Localization::text(LocalizationDefaultTable, QStringLiteral("强密码提示")));
    auto* message = window->findChild<QLabel*>(QStringLiteral("errorMessage"));
    QString longest;
    // These keys are the Chinese texts themselves, looked up in the default table.
    // showLongestMessage reads the Messages table, so it cannot serve here.
    for (const char* key : {"新密码不能和旧密码相同。", "新密码不符合要求。", "确认新密码不能为空。", "请先使用账号和密码登录，再修改密码。"}) {
        const QString text = Localization::text(LocalizationDefaultTable, QString::fromUtf8(key));
        if (text.size() > longest.size())
            longest = text;
    }
    message->setText(longest);
    expectNoFaults(window);
}

TEST_P(WindowLayouts, TheSearchWindow)
{
    SearchWindowsController controller;
    controller.showWindow();
    expectNoFaults(controller.window());
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowLayouts,
                         ::testing::Values(Language::SimplifiedChinese, Language::TraditionalChinese, Language::English),
                         [](const ::testing::TestParamInfo<Language>& info) {
                             // The name ends the test's full name, as in
                             // Languages/WindowLayouts.TheSearchWindow/zhHant, and may hold only
                             // letters, digits and underscores. Names must be unique: a fourth
                             // language needs its own branch, or it would fall through to "en" and
                             // clash.
                             return std::string(info.param == Language::SimplifiedChinese    ? "zhHans"
                                                : info.param == Language::TraditionalChinese ? "zhHant"
                                                                                               : "en");
                         });

TEST(WindowLayoutsScale, TheRunsScaleIsTheOneAsked)
{
    // The layout tests compare pictures with the ratio the program really has, so they would also
    // pass if the asked scale had not taken effect; this test catches that. With QT_SCALE_FACTOR=2
    // the ratio must be 2, and without the variable 1.
    const double asked = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1.0;
    EXPECT_EQ(qApp->devicePixelRatio(), asked);
}

} // namespace
