// The client application's own buttons in a test window: the look after each mouse step over a table of
// the buttons, when their action is sent, what the sign-in button does with mouse and keys by its own flag, the
// flat colour button and the terms check box.
#include "controls/ControlsLook.h"
#include "controls/DVBGColorButton.h"
#include "controls/DVCancelButton.h"
#include "controls/DVChangeLoginModeButton.h"
#include "controls/DVChangePasswordButton.h"
#include "controls/DVConfirmButton.h"
#include "controls/DVLoginButton.h"
#include "controls/DVReadProcotolButton.h"
#include "controls/DVThirdPartyButton.h"
#include "controls/DVWannaServerSettingButton.h"
#include "platform/NotificationCenter.h"
#include "tests/controls/controls_fixture.h"

#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>

namespace {

using ControlsLook::deviceCmyk;

// Looks are compared as text rounded to three decimals, so a component of 0.1569 reads 0.157.
// Differences below that precision mostly vanish, and a failure prints both colours in readable
// form.
QString cmykText(const QColor& colour)
{
    const QColor c = colour.toCmyk();
    return QStringLiteral("cmyk(%1, %2, %3, %4)")
        .arg(c.cyanF(), 0, 'f', 3).arg(c.magentaF(), 0, 'f', 3).arg(c.yellowF(), 0, 'f', 3).arg(c.blackF(), 0, 'f', 3);
}
// Expected colours go through deviceCmyk and the same formatter as the measured ones, so both
// sides of a comparison are rounded alike.
QString cmykText(double c, double m, double y, double k)
{
    return cmykText(deviceCmyk(c, m, y, k));
}

// One row of the mouse test. Whatever a button changes, look turns it into a string, so a single
// test body can check colours and picture names.
struct ButtonCase {
    const char* name;
    // The new button belongs to the parent widget and is deleted with it; callers never delete it.
    std::function<DVCustomButton*(QWidget* parent)> make;
    // What the case watches: the layer colour, the title colour or the picture.
    std::function<QString(DVCustomButton*)> look;
    // The expected strings follow the order of the mouse steps. The table fills them by position,
    // so reordering these members would silently shift the expectations.
    QString made, entered, pressed, left, released;
};

QString layer(DVCustomButton* b) { return cmykText(b->layerBackgroundColor()); }
QString titleColour(DVCustomButton* b) { return cmykText(b->attributedTitle().color); }
QString picture(DVCustomButton* b) { return b->pictureName(); }

// Layer colours shared by the rows that watch the layer. The disabled one is expected only after
// the release of the sign-in and confirm buttons.
const QString kNormal = cmykText(0, 1, 1, 0.1569);
const QString kEnter = cmykText(0, 0.8276, 0.8276, 0.0902);
const QString kDown = cmykText(0, 0.8525, 0.847, 0.2824);
const QString kDisable = cmykText(0, 0.5649, 0.5649, 0.0627);

// For buttons that act only while their own flag is on. The normal colour is set explicitly so
// that the row starts from a known layer. The result is the base pointer, which lets the function
// fit ButtonCase::make.
template<typename Button>
DVCustomButton* enabled(QWidget* parent)
{
    auto* button = new Button(parent);
    button->setBEnabled(true);
    button->setLayerBackgroundColor(button->color_Normal());
    return button;
}

const std::vector<ButtonCase>& buttons()
{
    const QString modeNormal = cmykText(0.7647, 0.4431, 0, 0), modeEnter = cmykText(0.5451, 0.3176, 0, 0),
                  modeDown = cmykText(1, 0.5804, 0, 0);
    const QString pwdNormal = cmykText(0.5, 0.2222, 0, 0.2941), pwdEnter = cmykText(0.3478, 0.1304, 0, 0.098),
                  pwdDown = cmykText(0.6563, 0.3125, 0, 0.3725);
    // Built on the first call and reused. Read a row as made, entered, pressed, dragged out,
    // released: "sign-in" ends on kDisable because its release starts the signing in, while
    // "identity service" goes back to kNormal.
    static const std::vector<ButtonCase> table{
        {"sign-in", enabled<DVLoginButton>, layer, kNormal, kEnter, kDown, kNormal, kDisable},
        {"confirm", enabled<DVConfirmButton>, layer, kNormal, kEnter, kDown, kNormal, kDisable},
        {"identity service", [](QWidget* p) { return new DVThirdPartyButton(p); }, layer, kNormal, kEnter, kDown, kNormal, kNormal},
        {"login mode", [](QWidget* p) { return new DVChangeLoginModeButton(p); }, titleColour, modeNormal, modeEnter, modeDown, modeNormal, modeNormal},
        {"change password", [](QWidget* p) { return new DVChangePasswordButton(p); }, titleColour, pwdNormal, pwdEnter, pwdDown, pwdNormal, pwdNormal},
        {"server setting", [](QWidget* p) { return new DVWannaServerSettingButton(p); }, picture,
         QStringLiteral("Setting-Normal"), QStringLiteral("Setting-Enter"), QStringLiteral("Setting-Gray"), QStringLiteral("Setting-Normal"), QStringLiteral("Setting-Normal")},
        {"cancel", [](QWidget* p) { return new DVCancelButton(p); }, picture,
         QStringLiteral("Cancel-Normal.png"), QStringLiteral("Cancel-Enter.png"), QStringLiteral("Cancel-MouseDown.png"), QStringLiteral("Cancel-Normal.png"), QStringLiteral("Cancel-Normal.png")},
    };
    return table;
}

class ButtonsTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        window_ = std::make_unique<QWidget>();
        window_->resize(300, 200);
    }
    // Fixes the geometry the pointer positions rely on: the button covers x 20 to 139 and y 20 to
    // 49 of the 300 by 200 window. It returns void because the ASSERT macros require that.
    void place(QWidget* button)
    {
        button->setGeometry(20, 20, 120, 30);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    // In window coordinates: inside the window but clear of the button that place() puts at (20,
    // 20).
    QPoint outside() const { return QPoint(250, 150); }
    // The pointer's crossings, as the window system reports them.
    static void enter(QWidget* widget)
    {
        // QEnterEvent wants the same point three times: in the widget, in its window and on the
        // screen. sendEvent delivers at once, so the look can be checked on the next line.
        const QPointF centre = QRectF(widget->rect()).center();
        QEnterEvent event(centre, widget->mapTo(widget->window(), centre), widget->mapToGlobal(centre));
        QApplication::sendEvent(widget, &event);
    }
    static void leave(QWidget* widget)
    {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(widget, &event);
    }

    // Owns the buttons made with it as parent; resetting it deletes them too.
    std::unique_ptr<QWidget> window_;
};

} // namespace

TEST_F(ButtonsTest, LookFollowsTheMouseAndTheActionComesAfterTheRelease)
{
    for (const ButtonCase& c : buttons()) {
        SCOPED_TRACE(c.name);
        // Each row needs a fresh window because the end of the loop body destroys the current one.
        // On the first turn this replaces the window the framework's own SetUp made.
        SetUp();
        DVCustomButton* button = c.make(window_.get());
        EXPECT_EQ(c.look(button), c.made);
        place(button);
        int sent = 0;
        int clicked = 0;
        QObject::connect(button, &DVCustomButton::action, [&] { ++sent; });
        QObject::connect(button, &QPushButton::clicked, [&] { ++clicked; });
        EXPECT_EQ(c.look(button), c.made);

        enter(button);
        EXPECT_EQ(c.look(button), c.entered);
        QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
        EXPECT_EQ(c.look(button), c.pressed);
        // The left button is still held here. Window point (250, 150) becomes (230, 130) in the
        // button, beyond its 120 by 30 area, so the look must fall back although no leave event
        // has come.
        QTest::mouseMove(button, button->mapFrom(window_.get(), outside()));
        EXPECT_EQ(c.look(button), c.left);
        // Released outside the button: still sent, but only after the release handling returned.
        QTest::mouseRelease(button, Qt::LeftButton, {}, button->mapFrom(window_.get(), outside()));
        EXPECT_EQ(c.look(button), c.released);
        // The leave Qt held back while the button was pressed changes nothing more.
        leave(button);
        EXPECT_EQ(c.look(button), c.released);
        // The action travels through the event loop: nothing has arrived until processEvents runs,
        // then exactly one. The standard clicked signal stays silent throughout.
        EXPECT_EQ(sent, 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(sent, 1);
        EXPECT_EQ(clicked, 0);
        EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);
        EXPECT_FALSE(button->autoDefault());
        // Deletes the button while the counters its lambdas capture by reference are still alive.
        window_.reset();
    }
}

TEST_F(ButtonsTest, SignInShowsItsSigningInTitleAtOnceWhenReleased)
{
    auto* button = static_cast<DVLoginButton*>(enabled<DVLoginButton>(window_.get()));
    place(button);
    EXPECT_EQ(button->attributedTitle().text, QStringLiteral("Sign In"));
    EXPECT_TRUE(button->attributedTitle().font.bold());
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    // No events are processed in between, so the title must change during the release itself and
    // not with the later action.
    EXPECT_EQ(button->attributedTitle().text, QStringLiteral("Signing In…"));
    EXPECT_EQ(button->attributedTitle().color, QColor(Qt::white));
}

TEST_F(ButtonsTest, SignInPressedByKeysOnlyWhileItsOwnFlagIsOn)
{
    // A real QDialog is needed because it passes Return and Enter on to its default button, a
    // second way a key could press this one.
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* button = new DVLoginButton(&dialog);
    layout->addWidget(button);
    int sent = 0;
    int clicked = 0;
    QObject::connect(button, &DVCustomButton::action, [&] { ++sent; });
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicked; });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_FALSE(button->bEnabled());

    enter(button);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_TRUE(sameCmyk(button->layerBackgroundColor(), button->color_Disable()));
    // Even given the focus on purpose, the keys do not press it.
    button->setFocus();
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(button, key);
        // Sent to the dialog as well, to cover that default-button route.
        QTest::keyClick(&dialog, key);
    }
    // Actions arrive late, so without this the zero count below would hold even if a key had
    // pressed the button.
    QCoreApplication::processEvents();
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(clicked, 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(button->attributedTitle().text, QStringLiteral("Sign In"));

    // Enabled by its own flag, each key presses it once, as a click does.
    button->setBEnabled(true);
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(button, key);
    QCoreApplication::processEvents();
    // One action for each of the three keys.
    EXPECT_EQ(sent, 3);
    EXPECT_EQ(clicked, 0);
    EXPECT_EQ(button->attributedTitle().text, QStringLiteral("Signing In…"));
}

TEST_F(ButtonsTest, ColourButtonFillsItselfAndDrawsABlackTitleByDefault)
{
    auto* button = new DVBGColorButton(window_.get());
    button->setText(QStringLiteral("OK"));
    button->setBackgroundColor(ControlsLook::accentRed());
    place(button);
    // Inside the fixture this name finds ControlsTest::picture, which grabs the widget; it hides
    // the picture-name reader above that the table uses.
    const QImage drawn = picture(*button);
    EXPECT_TRUE(sameCmyk(drawn.pixelColor(2, 2), ControlsLook::accentRed()));
    // Looks for one pixel of exact black, since the smoothed edges of letters are only shades. The
    // search stops at the first hit.
    bool black = false;
    for (int x = 0; x < drawn.width() && !black; ++x)
        for (int y = 0; y < drawn.height() && !black; ++y)
            black = drawn.pixelColor(x, y) == QColor(Qt::black);
    EXPECT_TRUE(black);
    // It keeps the standard click.
    int clicked = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicked; });
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_EQ(clicked, 1);
}

TEST_F(ButtonsTest, TermsCheckBoxPostsEveryChangeByMouseAndSpace)
{
    auto* box = new DVReadProcotolButton(window_.get());
    // A plain tristate QCheckBox would step from unchecked to partially checked. With this on, the
    // test shows that a click here still goes straight to checked.
    box->setTristate(true);
    place(box);
    QStringList posted;
    // The name is captured by value because the loop variable is gone by the time a notification
    // arrives.
    for (const QString& name : {QStringLiteral("NotificationAlreadyReadUserProcotol"), QStringLiteral("NotificationNotReadUserProcotol")})
        NotificationCenter::defaultCenter().addObserver(name, box, [&posted, name](const QVariantMap&) { posted << name; });

    QTest::mousePress(box, Qt::LeftButton, {}, box->rect().center());
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    QTest::mouseRelease(box, Qt::LeftButton, {}, box->rect().center());
    EXPECT_EQ(box->checkState(), Qt::Checked);
    EXPECT_EQ(posted, QStringList{QStringLiteral("NotificationAlreadyReadUserProcotol")});

    // Space moves the box through the standard click: the terms window hears of it too.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    // value(1) gives an empty string when there is no second entry, so a missing post fails the
    // check instead of stopping the program.
    EXPECT_EQ(posted.value(1), QStringLiteral("NotificationNotReadUserProcotol"));

    box->setCheckState(Qt::PartiallyChecked);
    // Cleared after the state is set by code, so that only what the click posts is counted.
    posted.clear();
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    EXPECT_EQ(posted, QStringList{QStringLiteral("NotificationNotReadUserProcotol")});
}
