// The window flip between two windows of different sizes: its duration, where the overlay and the
// to-window go, the sense of the turn, what the overlay shows while paused, and how every flip ends.
#include "controls/WindowAnimator.h"
#include "controls/WindowFlipOverlay.h"
#include "tests/controls/controls_fixture.h"
#include "tests/support/TestSupport.h"

#include <QLineF>
#include <QTest>
#include <QWindow>
#include <cmath>
#include <memory>

namespace {

// Fixture with a visible red from-window and a hidden blue to-window. One is wider and the other
// taller, so a mix-up of their sizes shows in the results, and the plain colours let a test tell
// from the pixels which picture is drawn.
class WindowAnimatorTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        from_ = makeWindow(Qt::red, QRect(100, 100, 400, 300));
        to_ = makeWindow(Qt::blue, QRect(700, 600, 200, 500));
        // The target starts hidden, so its being visible at the end is the work of the flip.
        to_->hide();
        animator_ = std::make_unique<WindowAnimator>();
    }
    void TearDown() override
    {
        // The animator was handed bare pointers to both windows, so it goes first, while they
        // still exist. The windows are destroyed later, with the fixture.
        animator_.reset();
        ControlsTest::TearDown();
    }
    static std::unique_ptr<QWidget> makeWindow(const QColor& colour, const QRect& geometry)
    {
        auto window = std::make_unique<QWidget>();
        window->setAutoFillBackground(true);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, colour);
        window->setPalette(palette);
        window->setGeometry(geometry);
        window->show();
        return window;
    }
    // How many pixels of the overlay show each window's colour.
    std::pair<int, int> redAndBlue() const
    {
        const QImage image = picture(*animator_->overlay());
        int red = 0, blue = 0;
        // Every fourth pixel in both directions is looked at, one in sixteen, which is enough
        // because the tests just ask whether a count is zero. A pixel blended at an edge matches
        // neither colour exactly and is not counted.
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4) {
                const QColor c = image.pixelColor(x, y);
                red += c == QColor(Qt::red);
                blue += c == QColor(Qt::blue);
            }
        return {red, blue};
    }
    // Looks through the top-level windows of the whole application, so it also finds an overlay
    // that the animator no longer points to.
    static int visibleOverlays()
    {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            count += qobject_cast<WindowFlipOverlay*>(widget) && widget->isVisible();
        return count;
    }
    bool endsShowing(QWidget* window) const
    {
        // The end of a flip may take a moment, so the state is polled. The overlays are counted
        // after the wait has succeeded, because && evaluates its right side last.
        return TestSupport::waitUntil([&] { return !animator_->overlay() && window->isVisible(); }) && visibleOverlays() == 0;
    }

    std::unique_ptr<QWidget> from_;
    std::unique_ptr<QWidget> to_;
    std::unique_ptr<WindowAnimator> animator_;
};

} // namespace

TEST_F(WindowAnimatorTest, HalfTheDurationAndTenTimesThatWithShift)
{
    EXPECT_EQ(animator_->duration(), 1.5);
    EXPECT_TRUE(animator_->flipRight());
    animator_->flip(from_.get(), to_.get());
    ASSERT_NE(animator_->animation(), nullptr);
    // The duration property is in seconds and the animation's in milliseconds: half of 1.5 s is
    // 750 ms, and with Shift ten times that is 7500 ms.
    EXPECT_EQ(animator_->animation()->duration(), 750);
    animator_->animation()->stop();
    ASSERT_TRUE(endsShowing(to_.get()));

    // The key goes to the native window handle, not to the widget, so that the application's own
    // modifier state changes too. After the first flip to_ is the window on screen. Shift stays
    // down until the release below.
    QTest::keyPress(to_->windowHandle(), Qt::Key_Shift, Qt::ShiftModifier);
    animator_->flip(to_.get(), from_.get());
    ASSERT_NE(animator_->animation(), nullptr);
    EXPECT_EQ(animator_->animation()->duration(), 7500);
    // Shift is released here so that no later test starts with it held and runs a slow flip; the
    // next line makes sure of that.
    QTest::keyRelease(to_->windowHandle(), Qt::Key_Shift);
    EXPECT_FALSE(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
}

TEST_F(WindowAnimatorTest, OverlayCentredOnTheFromWindowAndToWindowTopAligned)
{
    animator_->flip(from_.get(), to_.get());
    ASSERT_NE(animator_->overlay(), nullptr);
    // 3.4 times the larger width and height, centred on the from-window.
    const QRect overlay = animator_->overlay()->geometry();
    const QRect fromFrame = from_->frameGeometry(), toFrame = to_->frameGeometry();
    // The larger width is the from-window's and the larger height the to-window's. With frames
    // that add nothing this gives 400 * 3.4 = 1360 by 500 * 3.4 = 1700.
    EXPECT_EQ(overlay.size(), QSize(int(fromFrame.width() * 3.4), int(toFrame.height() * 3.4)));
    EXPECT_EQ(overlay.center(), fromFrame.center());
    EXPECT_EQ(to_->size(), QSize(200, 500));
    EXPECT_EQ(toFrame.top(), fromFrame.top());
    // One pixel of play is allowed, as centring windows of different widths on whole pixels can
    // round either way.
    EXPECT_NEAR(toFrame.center().x(), fromFrame.center().x(), 1);
    // The picture rectangles are relative to the overlay. Moved by its top left corner they must
    // land exactly on the windows, or the picture would jump when the flip begins or ends.
    EXPECT_EQ(animator_->overlay()->fromPicture().windowRect.translated(overlay.topLeft()), from_->geometry());
    EXPECT_EQ(animator_->overlay()->toPicture().windowRect.translated(overlay.topLeft()), to_->geometry());
    EXPECT_TRUE(animator_->overlay()->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(animator_->overlay()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(WindowAnimatorTest, TurningRightPushesTheRightEdgeAway)
{
    WindowFlipOverlay::Picture picture;
    picture.windowRect = QRect(0, 0, 400, 300);
    for (const bool right : {true, false}) {
        SCOPED_TRACE(right);
        picture.angle = (right ? 1 : -1) * 30 * M_PI / 180;
        const QPolygonF corners = WindowFlipOverlay::projectedCorners(picture);
        ASSERT_EQ(corners.size(), 4);
        // The corners are used in the order top left, top right, bottom right, bottom left, so 0
        // to 3 is the left edge and 1 to 2 the right one. In perspective the edge that is farther
        // away comes out shorter.
        const double leftEdge = QLineF(corners[0], corners[3]).length();
        const double rightEdge = QLineF(corners[1], corners[2]).length();
        EXPECT_EQ(rightEdge < leftEdge, right);
    }
    // During a right turn the from-picture has a positive angle and the to-picture a negative one;
    // for a left turn the from-picture's sign is reversed.
    EXPECT_GT(WindowAnimator::fromAngle(0.5, true), 0);
    EXPECT_LT(WindowAnimator::toAngle(0.5, true), 0);
    EXPECT_LT(WindowAnimator::fromAngle(0.5, false), 0);
    // A picture facing away is not drawn.
    picture.angle = 100 * M_PI / 180;
    EXPECT_TRUE(WindowFlipOverlay::projectedCorners(picture).isEmpty());
}

TEST_F(WindowAnimatorTest, PausedOverlayShowsOnlyTheFacingPicture)
{
    animator_->flip(from_.get(), to_.get());
    QVariantAnimation* animation = animator_->animation();
    ASSERT_NE(animation, nullptr);
    // Paused, the animation no longer follows the clock, but setCurrentTime still moves it, so the
    // pictures are taken at exact times.
    animation->pause();
    const int duration = animation->duration();
    // The times are 0 and 750 / 4 = 187 ms, both in the part where the from-window faces the
    // viewer.
    for (const int time : {0, duration / 4}) {
        SCOPED_TRACE(time);
        animation->setCurrentTime(time);
        const auto [red, blue] = redAndBlue();
        EXPECT_GT(red, 0);
        EXPECT_EQ(blue, 0);
    }
    // One millisecond before the end, because reaching the full duration would stop the animation
    // and end the flip, leaving no overlay to take a picture of.
    animation->setCurrentTime(duration - 1);
    const auto [red, blue] = redAndBlue();
    EXPECT_EQ(red, 0);
    EXPECT_GT(blue, 0);
}

TEST_F(WindowAnimatorTest, FlipEndsWithTheTargetShownAndNoOverlay)
{
    animator_->flip(from_.get(), to_.get());
    ASSERT_EQ(animator_->animation()->duration(), 750);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !from_->isVisible(); }));
    ASSERT_TRUE(endsShowing(to_.get()));
    EXPECT_FALSE(from_->isVisible());
    EXPECT_EQ(animator_->targetWindow(), nullptr);
}

TEST_F(WindowAnimatorTest, SecondOrStoppedFlipLeavesNoOverlay)
{
    animator_->flip(from_.get(), to_.get());
    // The QPointer turns null if the overlay is deleted, so the check below holds whether the old
    // overlay is already gone or just hidden.
    QPointer<WindowFlipOverlay> first = animator_->overlay();
    // Back before the first flip has ended: the first ends at once.
    animator_->flip(to_.get(), from_.get());
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    EXPECT_EQ(visibleOverlays(), 1);
    ASSERT_TRUE(endsShowing(from_.get()));
    EXPECT_FALSE(to_->isVisible());

    animator_->flip(from_.get(), to_.get());
    // Stopping an animation that has hardly begun counts as arriving: the target is shown and the
    // flip does not fall back to the from-window.
    animator_->animation()->stop();
    ASSERT_TRUE(endsShowing(to_.get()));
}
