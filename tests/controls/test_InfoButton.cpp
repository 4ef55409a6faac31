// The information button in a test window: its square size fixed by the first geometry, the popover by
// click, by an outside click and by hovering, and the colours of its looks.
#include "controls/InfoButton.h"
#include "controls/InfoPopover.h"
#include "tests/controls/controls_fixture.h"
#include "tests/support/TestSupport.h"

#include <QLabel>
#include <QWindow>
#include <QTest>
#include <memory>

namespace {

class InfoButtonTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        window_ = std::make_unique<QWidget>();
        window_->resize(300, 200);
        button_ = new InfoButton(QRectF(10, 10, 30, 20), window_.get());
        button_->setContent(QStringLiteral("What the server address is"));
        window_->show();
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }
    void enter() { setInside(true); }
    void leave() { setInside(false); }
    void setInside(bool inside)
    {
        if (inside) {
            const QPointF centre(15, 15);
            QEnterEvent event(centre, centre, button_->mapToGlobal(centre));
            QApplication::sendEvent(button_, &event);
        } else {
            QEvent event(QEvent::Leave);
            QApplication::sendEvent(button_, &event);
        }
    }
    void click() { QTest::mouseClick(button_, Qt::LeftButton, {}, QPoint(15, 15)); }
    // A click where the open popup has the pointer grabbed: the window system hands it to the popup's
    // window, wherever on the screen it is.
    static void clickThroughPopup(QWidget* popup, const QPoint& global)
    {
        QWindow* window = popup->windowHandle();
        QTest::mouseClick(window, Qt::LeftButton, {}, window->mapFromGlobal(global));
        QCoreApplication::processEvents();
    }
    bool looksInactive() const { return std::abs(button_->stateColor().alphaF() - 0.35) < 0.01; }

    std::unique_ptr<QWidget> window_;
    InfoButton* button_ = nullptr;
};

} // namespace

TEST_F(InfoButtonTest, FirstGeometryMakesItSquareAndFixesCircleAndMark)
{
    // Made in code with a frame, and by a layout that gives the geometry after the constructor.
    InfoButton laidOut(window_.get());
    laidOut.setGeometry(10, 60, 30, 20);
    laidOut.show();
    for (InfoButton* button : {button_, &laidOut}) {
        ASSERT_TRUE(TestSupport::waitUntil([&] { return button->mainSize().has_value(); }));
        EXPECT_EQ(button->size(), QSize(30, 30));
        EXPECT_EQ(*button->mainSize(), 30);
        EXPECT_EQ(button->circleRect(), QRectF(2, 2, 26, 26));
        EXPECT_EQ(button->markFont().pixelSize(), 18);
    }
    EXPECT_EQ(button_->pos(), QPoint(10, 10));
    button_->resize(50, 50);
    EXPECT_EQ(button_->circleRect(), QRectF(2, 2, 26, 26));
    EXPECT_EQ(button_->markFont().pixelSize(), 18);
}

TEST_F(InfoButtonTest, ClicksOpenAndCloseThePopoverInTurn)
{
    EXPECT_TRUE(looksInactive());
    EXPECT_EQ(button_->markColor(), QColor(Qt::white));
    click();
    ASSERT_NE(button_->popover(), nullptr);
    EXPECT_TRUE(button_->isPopoverShown());
    EXPECT_FALSE(looksInactive());
    EXPECT_EQ(button_->popover()->textField()->text(), QStringLiteral("What the server address is"));
    EXPECT_EQ(button_->popover()->textField()->pos(), QPoint(20, 20));
    EXPECT_EQ(button_->popover()->size(), button_->popover()->textField()->size() + QSize(40, 40));

    // The click on the button that closes the popover does not open it again.
    clickThroughPopup(button_->popover(), button_->mapToGlobal(QPoint(15, 15)));
    EXPECT_FALSE(button_->isPopoverShown());
    leave();
    EXPECT_TRUE(looksInactive());

    // The text is read once, when the popover is built.
    button_->setContent(QStringLiteral("changed"));
    click();
    EXPECT_TRUE(button_->isPopoverShown());
    EXPECT_EQ(button_->popover()->textField()->text(), QStringLiteral("What the server address is"));
}

TEST_F(InfoButtonTest, OutsideClickClosesThePopoverAndTheButtonLooksInactive)
{
    click();
    ASSERT_TRUE(button_->isPopoverShown());
    leave();
    EXPECT_EQ(QApplication::activePopupWidget(), button_->popover());
    clickThroughPopup(button_->popover(), window_->mapToGlobal(QPoint(250, 150)));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !button_->isPopoverShown(); }));
    EXPECT_TRUE(looksInactive());
}

TEST_F(InfoButtonTest, HoverOpensAndClosesWithoutTakingThePointer)
{
    button_->setShowOnHover(true);
    enter();
    ASSERT_TRUE(button_->isPopoverShown());
    EXPECT_TRUE(button_->popover()->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_EQ(button_->popover()->windowType(), Qt::ToolTip);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    leave();
    EXPECT_FALSE(button_->isPopoverShown());
    EXPECT_TRUE(looksInactive());

    enter();
    click();
    EXPECT_FALSE(button_->isPopoverShown());
    leave();
    EXPECT_FALSE(button_->isPopoverShown());
}

TEST_F(InfoButtonTest, OutlineMarkFollowsThePointerAlone)
{
    button_->setFillMode(false);
    enter();
    EXPECT_EQ(button_->markColor().alphaF(), 1.0f);
    click();
    leave();
    ASSERT_TRUE(button_->isPopoverShown());
    EXPECT_FALSE(looksInactive());
    EXPECT_NEAR(button_->markColor().alphaF(), 0.35, 0.01);
}

TEST(InfoPopoverTest, EmptyContentStillHasItsMargins)
{
    InfoPopover popover(QString(), false, InfoPopover::Kind::Transient, nullptr);
    EXPECT_GE(popover.width(), 40);
    EXPECT_GE(popover.height(), 40);
}
