// The status-menu items in a real menu popup: their frames and looks over the table of members, the three
// painted looks, and what a click, a disabled item and Escape do.
#include "controls/DVChangePasswordMenuItem.h"
#include "controls/DVDirectUploadMenuItem.h"
#include "controls/DVDiskMenuItem.h"
#include "controls/DVExitMenuItem.h"
#include "controls/DVLogoutMenuItem.h"
#include "controls/DVMyFavoritesMenuItem.h"
#include "controls/DVSafariMenuItem.h"
#include "controls/DVSearchMenuItem.h"
#include "controls/DVSettingMenuItem.h"
#include "controls/DVStatusMenu.h"
#include "controls/DVStatusMenuItemView.h"
#include "controls/DVSynchronizationItem.h"
#include "controls/ControlsLook.h"
#include "tests/controls/controls_fixture.h"
#include "tests/support/TestSupport.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QTest>
#include <QtMath>
#include <functional>
#include <memory>

namespace {

// One row for each menu item class, with the numbers its view is expected to lay itself out by.
struct MemberCase {
    const char* name;
    // Returns a new item that the caller owns; the test puts it in a unique_ptr.
    std::function<DVStatusMenuItem*()> make;
    QString title;        // the English text of its key
    // Counts towards the preferred width only and is independent of titleRightInset: change
    // password has 20 here and 30 there, favourites the reverse.
    int pad;              // right of the title
    // Describes the pixmaps only. The rectangle they are drawn in is 16 by 16 in every row, also
    // where the icons are 15.
    int imageSize;        // side of its icons
    int imageX;           // left edge of the icon in the view
    int titleRightInset;  // what the title rectangle leaves of the width
    // When false, the action's own text is expected to be empty and the title is found only in
    // DVTitle().
    bool standardTitle;   // made in code, found by its title
};

const std::vector<MemberCase>& members()
{
    static const std::vector<MemberCase> table{
        {"disk", [] { return new DVDiskMenuItem; }, QStringLiteral("Open Disk"), 30, 16, 15, 30, false},
        {"safari", [] { return new DVSafariMenuItem; }, QStringLiteral("Open Web Client"), 30, 16, 15, 30, false},
        {"logout", [] { return new DVLogoutMenuItem; }, QStringLiteral("Sign Out"), 30, 16, 15, 30, false},
        {"exit", [] { return new DVExitMenuItem; }, QStringLiteral("Quit"), 30, 16, 17, 30, false},
        {"search", [] { return new DVSearchMenuItem; }, QStringLiteral("Search"), 30, 16, 15, 30, false},
        {"setting", [] { return new DVSettingMenuItem; }, QStringLiteral("Settings"), 30, 16, 15, 30, false},
        {"synchronization", [] { return new DVSynchronizationItem; }, QStringLiteral("Transfers"), 20, 15, 15, 20, false},
        {"direct upload", [] { return new DVDirectUploadMenuItem; }, QStringLiteral("Direct Upload"), 20, 15, 15, 20, false},
        {"change password", [] { return new DVChangePasswordMenuItem; }, QStringLiteral("Change Password"), 20, 16, 15, 30, true},
        {"favourites", [] { return new DVMyFavoritesMenuItem; }, QStringLiteral("My Favorites"), 30, 16, 15, 20, true},
    };
    return table;
}

// Holds a menu with two items, disk at index 0 and exit at index 1. The fixture owns the items;
// the index and count checks in the tests build on this start.
class StatusMenuTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        menu_ = std::make_unique<DVStatusMenu>();
        disk_ = std::make_unique<DVDiskMenuItem>();
        exit_ = std::make_unique<DVExitMenuItem>();
        menu_->addItem(disk_.get());
        menu_->addItem(exit_.get());
        // Records whether the menu was still open when the trigger arrived, which shows the order
        // of closing and triggering.
        QObject::connect(disk_.get(), &QAction::triggered, [this] {
            ++diskTriggers_;
            menuVisibleAtTrigger_ = menu_->isVisible();
        });
    }
    void TearDown() override
    {
        // Members are destroyed in reverse order, which would delete the items before the menu.
        // Resetting the menu first lets it go while its items still exist.
        menu_.reset();
        ControlsTest::TearDown();
    }

    void open()
    {
        // popup() returns at once, unlike exec(), so the test can go on to send events to the open
        // menu.
        menu_->popup(QPoint(100, 100));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu_.get()));
    }
    DVStatusMenuItemView* diskView() const { return disk_->view(); }
    QPoint diskCentre() const { return diskView()->rect().center(); }
    // Reads the active colour group explicitly, so the expected colour does not depend on which
    // window is active.
    QColor highlight() const { return diskView()->palette().color(QPalette::Active, QPalette::Highlight); }
    // Whether some pixel of the disk item's title rectangle has the colour.
    bool titleShows(const QColor& colour) const
    {
        const QImage drawn = picture(*diskView());
        // The title rectangle can reach past the view: at width 200 it starts at 41 and is 170
        // wide, ending beyond the right edge. The intersection keeps the scan inside the image.
        const QRect title = diskView()->titleRect() & diskView()->rect();
        for (int x = title.left(); x <= title.right(); ++x)
            for (int y = title.top(); y <= title.bottom(); ++y)
                if (drawn.pixelColor(x, y) == colour)
                    return true;
        return false;
    }
    // A point left of the icon, in the margin only the highlight paints.
    static constexpr int kMarginX = 4;

    std::unique_ptr<DVStatusMenu> menu_;
    std::unique_ptr<DVDiskMenuItem> disk_;
    std::unique_ptr<DVExitMenuItem> exit_;
    int diskTriggers_ = 0;
    // Starts as true, so a trigger that never arrives cannot pass for one that came after closing.
    bool menuVisibleAtTrigger_ = true;
};

} // namespace

TEST_F(StatusMenuTest, EveryMemberMeasuresItsTitleAndSizesItsIcons)
{
    const QFont font = ControlsLook::systemFont(13);
    for (const MemberCase& member : members()) {
        SCOPED_TRACE(member.name);
        std::unique_ptr<DVStatusMenuItem> item(member.make());
        DVStatusMenuItemView* view = item->view();
        ASSERT_NE(view, nullptr);
        EXPECT_FALSE(item->DVHighlighted());
        EXPECT_EQ(item->DVTitle().text, member.title);
        EXPECT_EQ(item->DVTitle().color, QColor(Qt::black));
        EXPECT_EQ(item->DVHighlightedTitle().color, QColor(Qt::white));
        EXPECT_EQ(item->DVGrayTitle().color, ControlsLook::lightGray());
        EXPECT_EQ(item->text(), member.standardTitle ? member.title : QString());
        // The width is the 41 before the title, the measured text and the pad, rounded up: a text
        // of 58.4 with a pad of 30 gives 129.4, so 130.
        const int width = qCeil(41 + QFontMetricsF(font).horizontalAdvance(member.title) + member.pad);
        EXPECT_EQ(view->sizeHint(), QSize(width, 23));
        for (const QPixmap* image : {&item->DVImage(), &item->DVHighlightedImage(), &item->DVGrayImage()}) {
            ASSERT_FALSE(image->isNull());
            EXPECT_EQ(image->size(), QSize(member.imageSize, member.imageSize));
        }
        // Rectangles in Qt's coordinates: 3 from the bottom of the 23 high view.
        view->resize(200, 23);
        // With y counted from the top, a 16 high icon that ends 3 above the bottom starts at 23 -
        // 3 - 16 = 4.
        EXPECT_EQ(view->imageRect(), QRect(member.imageX, 4, 16, 16));
        // By the same sum the 17 high title starts at 23 - 3 - 17 = 3. Its width is the view's
        // width less the inset, without taking off the 41 on the left.
        EXPECT_EQ(view->titleRect(), QRect(41, 3, 200 - member.titleRightInset, 17));
    }
}

TEST_F(StatusMenuTest, ExitKeepsItsNormalIconWhenDisabled)
{
    EXPECT_EQ(exit_->DVGrayImage().toImage(), exit_->DVImage().toImage());
    // The disk item is the contrast: its gray icon does differ, so the equality above is
    // particular to the exit item.
    EXPECT_NE(disk_->DVGrayImage().toImage(), disk_->DVImage().toImage());
}

TEST_F(StatusMenuTest, ItemsMadeInCodeAreFoundByTheirTitle)
{
    DVChangePasswordMenuItem password;
    DVMyFavoritesMenuItem favourites;
    menu_->insertItem(&password, 1);
    // Inserting at 1 again pushes the first insertion back, giving disk, favourites, password,
    // exit.
    menu_->insertItem(&favourites, 1);
    // Looks the title up by its key in the table, while the check after the removal uses the
    // English text; both must name the same item.
    EXPECT_EQ(menu_->itemWithTitle(Localization::text(LocalizationDefaultTable, QStringLiteral("修改密码"))), &password);
    EXPECT_EQ(menu_->itemWithTitle(QStringLiteral("My Favorites")), &favourites);
    EXPECT_EQ(menu_->indexOfItem(&favourites), 1);
    EXPECT_EQ(menu_->indexOfItem(&password), 2);
    menu_->removeItem(&password);
    EXPECT_EQ(menu_->itemWithTitle(QStringLiteral("Change Password")), nullptr);
    // With the password item gone, exit moves from index 3 to 2.
    EXPECT_EQ(menu_->indexOfItem(exit_.get()), 2);
}

TEST_F(StatusMenuTest, ViewsStretchToTheWidestAndStay23High)
{
    DVMyFavoritesMenuItem favourites;
    menu_->addItem(&favourites);
    open();
    // Taken from the size hints, which give each item's own preferred width, not the width the
    // menu has stretched it to.
    const int widest = std::max({disk_->view()->sizeHint().width(), exit_->view()->sizeHint().width(),
                                 favourites.view()->sizeHint().width()});
    for (DVStatusMenuItem* item : menu_->items()) {
        EXPECT_EQ(item->view()->width(), widest);
        EXPECT_EQ(item->view()->height(), 23);
    }
}

TEST_F(StatusMenuTest, PointerPaintsTheHighlightAtOnceAndLeavingRestoresIt)
{
    open();
    // The point lies at x 4, left of the icons, and halfway down the 23 high view. It is sampled
    // before the pointer moves, to compare with later.
    const QColor normal = pixel(*diskView(), kMarginX, 11);
    // If the two colours were equal, the checks below could not tell a highlighted item from a
    // normal one.
    EXPECT_NE(normal, highlight());

    QTest::mouseMove(diskView(), diskCentre());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return disk_->DVHighlighted(); }));
    EXPECT_EQ(pixel(*diskView(), kMarginX, 11), highlight());
    // The title is drawn in white over the selection.
    EXPECT_TRUE(titleShows(QColor(Qt::white)));

    // Moving on to the other item is what takes the highlight from the disk item.
    QTest::mouseMove(exit_->view(), exit_->view()->rect().center());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !disk_->DVHighlighted(); }));
    EXPECT_EQ(pixel(*diskView(), kMarginX, 11), normal);
}

TEST_F(StatusMenuTest, DisabledItemDrawsGrayUnderThePointerAndAClickKeepsTheMenuOpen)
{
    // Must be set before open(), because the menu asks for validation when it is shown.
    menu_->setValidation([this](DVStatusMenuItem* item) { return item != disk_.get(); });
    open();
    ASSERT_FALSE(disk_->isEnabled());
    QTest::mouseMove(diskView(), diskCentre());
    // A disabled item still takes the highlighted flag under the pointer; only its painting
    // differs, with no selection colour and a gray title.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return disk_->DVHighlighted(); }));
    EXPECT_NE(pixel(*diskView(), kMarginX, 11), highlight());
    EXPECT_TRUE(titleShows(ControlsLook::lightGray()));

    QTest::mouseClick(diskView(), Qt::LeftButton, {}, diskCentre());
    // A trigger comes late through the event loop, so this wait gives a wrong one time to show up
    // before the count is checked.
    QTest::qWait(20);
    EXPECT_TRUE(menu_->isVisible());
    EXPECT_EQ(diskTriggers_, 0);
    // The click clears the flag even though the menu stays open and nothing is triggered.
    EXPECT_FALSE(disk_->DVHighlighted());
}

TEST_F(StatusMenuTest, ClickClosesTheMenuThenTriggersOnce)
{
    open();
    QTest::mouseMove(diskView(), diskCentre());
    QTest::mouseClick(diskView(), Qt::LeftButton, {}, diskCentre());
    // Lets the event loop deliver the trigger, which is expected only once the menu has closed.
    QTest::qWait(20);
    EXPECT_EQ(diskTriggers_, 1);
    EXPECT_FALSE(menuVisibleAtTrigger_);
    EXPECT_FALSE(menu_->isVisible());
    EXPECT_FALSE(disk_->DVHighlighted());
}

TEST_F(StatusMenuTest, NextOpeningIsNormalAfterEscapeWithThePointerOnAnItem)
{
    open();
    QTest::mouseMove(diskView(), diskCentre());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return disk_->DVHighlighted(); }));
    QTest::keyClick(menu_.get(), Qt::Key_Escape);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !menu_->isVisible(); }));
    // The closed menu sent no leave event: the flag is still up until the next opening.
    EXPECT_TRUE(disk_->DVHighlighted());

    // Takes the real pointer away from the popup, which opens at (100, 100), so that hovering
    // cannot highlight the item again and hide whether the opening cleared the flag.
    QCursor::setPos(QPoint(0, 0));
    open();
    EXPECT_FALSE(disk_->DVHighlighted());
    EXPECT_NE(pixel(*diskView(), kMarginX, 11), highlight());
    EXPECT_EQ(diskTriggers_, 0);
}

TEST_F(StatusMenuTest, ValidationIsAskedForEveryItemBeforeEachShowing)
{
    int asked = 0;
    bool diskEnabled = true;
    // Captures by reference, so changing diskEnabled later alters the answer without setting the
    // validation again.
    menu_->setValidation([&](DVStatusMenuItem* item) {
        ++asked;
        return item == disk_.get() ? diskEnabled : true;
    });
    open();
    // Two items give two questions for each showing, so the second showing brings the count to 4.
    EXPECT_EQ(asked, 2);
    menu_->cancelTracking();
    diskEnabled = false;
    // Showing the menu as an ordinary window must go through the same validation as the popup, and
    // it picks up the changed answer for the disk item.
    menu_->showAsWindow();
    EXPECT_EQ(asked, 4);
    EXPECT_FALSE(disk_->isEnabled());
    EXPECT_EQ(menu_->windowType(), Qt::Window);
}
