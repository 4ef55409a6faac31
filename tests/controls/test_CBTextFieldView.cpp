// The floating-placeholder field in a test window: its field's place, the placeholder and bar springing
// with the polled focus, text keeping the placeholder raised, and the placeholder shown once.
#include "controls/CBTextFieldView.h"
#include "tests/controls/controls_fixture.h"
#include "tests/support/TestSupport.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

namespace {

// The second line edit is there to take the focus away from the field under test. Both widgets are
// children of the window, which deletes them.
class CBTextFieldViewTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        window_ = std::make_unique<QWidget>();
        window_->resize(240, 120);
        other_ = new QLineEdit(window_.get());
        other_->setGeometry(10, 80, 200, 24);
        view_ = new CBTextFieldView(QRect(10, 10, 200, 40), false, window_.get());
        view_->setPlaceholderString(QStringLiteral("Account"));
        window_->show();
        window_->activateWindow();
        // Focus only takes effect in an active window, so the tests cannot go on without the
        // activation.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        other_->setFocus();
        // Waits for rest, so each test starts with the placeholder down and the bar closed.
        ASSERT_TRUE(settlesAt(0, 0));
    }

    // Waits until both springs have come to rest at the values.
    bool settlesAt(double translation, double barWidth) const
    {
        // Both values must match exactly in the same poll, so the springs have to land on their
        // targets and not merely come near. The result must be checked by the caller, since a
        // timeout only returns false.
        return TestSupport::waitUntil([&] {
            return view_->placeholderTranslation() == translation && view_->selectedColorWidth() == barWidth;
        });
    }

    std::unique_ptr<QWidget> window_;
    QLineEdit* other_ = nullptr;
    CBTextFieldView* view_ = nullptr;
};

} // namespace

TEST_F(CBTextFieldViewTest, FieldFillsAllButTheTopStrip)
{
    EXPECT_EQ(view_->textField()->geometry(), QRect(0, 20, 200, 20));
    EXPECT_EQ(view_->textField()->textMargins(), QMargins(10, 5, 10, 5));
    // The placeholder is inset by 10 on both sides, like the field's text margins: 200 - 2 * 10 =
    // 180.
    EXPECT_EQ(view_->placeholderFrame(), QRect(10, 28, 180, 4));
}

TEST_F(CBTextFieldViewTest, FocusRaisesThePlaceholderAndOpensTheBarUntilTheFieldIsLeftEmpty)
{
    view_->textField()->setFocus();
    EXPECT_TRUE(settlesAt(25, 10));

    // Typing two letters and deleting both leaves the field empty but focused, so focus alone has
    // to hold the placeholder up.
    QTest::keyClicks(view_->textField(), QStringLiteral("li"));
    QTest::keyClick(view_->textField(), Qt::Key_Backspace);
    QTest::keyClick(view_->textField(), Qt::Key_Backspace);
    // Leaves time for the focus to be polled again. The target is then checked, since it tells
    // where the spring is heading whatever its present position.
    QTest::qWait(150);
    EXPECT_EQ(view_->placeholderTranslationTarget(), 25);

    // Another window taking the activation keeps the field focused.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    QTest::qWait(150);
    EXPECT_EQ(view_->placeholderTranslationTarget(), 25);
    EXPECT_EQ(view_->selectedColorWidthTarget(), 10);
    elsewhere.hide();

    window_->activateWindow();
    // Now the focus moves within the same window while the field is empty, which is the case that
    // lowers both springs.
    other_->setFocus();
    EXPECT_TRUE(settlesAt(0, 0));
}

TEST_F(CBTextFieldViewTest, TextRaisesThePlaceholderWithoutFocus)
{
    view_->setStringValue(QStringLiteral("lin"));
    // The bar stays at 0 because it follows the focus only, while the placeholder also follows the
    // text.
    EXPECT_TRUE(settlesAt(25, 0));
    view_->setStringValue(QString());
    EXPECT_TRUE(settlesAt(0, 0));
}

TEST_F(CBTextFieldViewTest, FirstPlaceholderStaysShownAndSecureKeepsTheText)
{
    // SetUp has already set "Account", so this second call changes the stored string but not the
    // one shown.
    view_->setPlaceholderString(QStringLiteral("Password"));
    EXPECT_EQ(view_->placeholderString(), QStringLiteral("Password"));
    EXPECT_EQ(view_->shownPlaceholder(), QStringLiteral("Account"));

    CBTextFieldView bare(QRect(0, 0, 100, 40), false);
    bare.setPlaceholderString(QString());
    EXPECT_TRUE(bare.shownPlaceholder().isEmpty());

    view_->setStringValue(QStringLiteral("secret"));
    // The field is fetched again after the switch, so the checks on echo mode, text and geometry
    // hold for whichever field the view then uses.
    view_->setSecure(true);
    EXPECT_EQ(view_->textField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(view_->stringValue(), QStringLiteral("secret"));
    EXPECT_EQ(view_->textField()->geometry(), QRect(0, 20, 200, 20));
}
