/*
 * Prepares and holds the look of one menu row. The constructor only stores the member's data;
 * setUp() turns it into three images and three coloured titles, sizes the view to the measured
 * text and keeps a guarded pointer to it.
 */
#include "controls/DVStatusMenuItem.h"

#include "controls/ControlsLook.h"
#include "controls/DVStatusMenu.h"
#include "controls/DVStatusMenuItemView.h"

#include <QFontMetricsF>
#include <QtMath>

namespace {

// Left of the title: the icon and its margins (the view draws the title from x 41).
constexpr double kTitleLeft = 41;
constexpr int kItemHeight = 23;

QPixmap sizedImage(const QString& name, int side)
{
    return ControlsLook::image(name, QSize(side, side));
}

} // namespace

DVStatusMenuItem::DVStatusMenuItem(const Member& member, QObject* parent)
    : QAction(parent)
    , member_(member)
{
}

DVStatusMenuItem::~DVStatusMenuItem()
{
    // The guarded pointer is null when the view was already destroyed with its menu, so the delete
    // then does nothing.
    delete view_.data();
}

DVStatusMenuItemView* DVStatusMenuItem::view() const
{
    return view_;
}

DVStatusMenu* DVStatusMenuItem::menu() const
{
    return menu_;
}

void DVStatusMenuItem::setMenu(DVStatusMenu* menu)
{
    menu_ = menu;
}

void DVStatusMenuItem::setUp(DVStatusMenuItemView* view)
{
    if (member_.setsStandardTitle)
        setText(member_.title);
    image_ = sizedImage(member_.normalImage, member_.imageSize);
    highlightedImage_ = sizedImage(member_.highlightedImage, member_.imageSize);
    grayImage_ = sizedImage(member_.grayImage, member_.imageSize);

    const QFont font = ControlsLook::systemFont(13);
    title_ = {member_.title, font, QColor(Qt::black)};
    highlightedTitle_ = {member_.title, font, QColor(Qt::white)};
    grayTitle_ = {member_.title, font, ControlsLook::lightGray()};

    const double titleWidth = QFontMetricsF(font).horizontalAdvance(member_.title);
    // Rounded up so that no fraction of the title is lost: a 50.3 wide title with a pad of 30
    // gives 121.3, hence 122 by 23.
    view->setInitialSize(QSize(qCeil(kTitleLeft + titleWidth + member_.pad), kItemHeight));
    view_ = view;
    highlighted_.store(false);
}
