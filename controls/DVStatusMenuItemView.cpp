/*
 * Draws one menu row and turns pointer events into the item's highlight and action. The
 * constructor only stores the item; each paint copies it to menuItem_, which the enter, leave and
 * release handlers use, so before the first paint they change nothing. A release over an enabled
 * item closes the menu, then triggers the item through the menu, then clears the highlight. Both
 * pointers are weak, so a deleted item reads as null.
 */
#include "controls/DVStatusMenuItemView.h"

#include "controls/ControlsLook.h"
#include "controls/DVStatusMenu.h"
#include "controls/DVStatusMenuItem.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

// Given with the origin at the bottom-left corner of the 23 points high item.
constexpr int kRectY = 3;
constexpr int kImageSide = 16;
constexpr int kTitleX = 41;
constexpr int kTitleHeight = 17;

void drawTitle(QPainter& painter, const QRect& rect, const DVAttributedTitle& title)
{
    painter.setFont(title.font);
    painter.setPen(title.color);
    // Single-line drawing turns a line break in the title into a space.
    painter.drawText(rect, int(Qt::AlignLeft | Qt::AlignTop) | Qt::TextSingleLine, title.text);
}

} // namespace

DVStatusMenuItemView::DVStatusMenuItemView(DVStatusMenuItem* enclosingItem, int imageX, int titleRightInset)
    : enclosingItem_(enclosingItem)
    , imageX_(imageX)
    , titleRightInset_(titleRightInset)
{
    // Enter and leave events arrive without hover or mouse tracking, and no move events are
    // needed.
    setAttribute(Qt::WA_Hover, false);
    setMouseTracking(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

DVStatusMenuItemView::~DVStatusMenuItemView() = default;

void DVStatusMenuItemView::setInitialSize(const QSize& size)
{
    initialSize_ = size;
    setFixedHeight(size.height());
    // A minimum rather than a fixed width, so the layout can stretch a short row to the widest
    // one.
    setMinimumWidth(size.width());
    resize(size);
}

QRect DVStatusMenuItemView::imageRect() const
{
    // In a row 23 high the icon's top is 23 - 3 - 16 = 4.
    return ControlsLook::fromBottomLeft(QRect(imageX_, kRectY, kImageSide, kImageSide), height());
}

QRect DVStatusMenuItemView::titleRect() const
{
    // A title 50.2 wide with pad 30 makes the view 122 wide; less an inset of 30, the rectangle is
    // 92, enough for the title.
    return ControlsLook::fromBottomLeft(QRect(kTitleX, kRectY, width() - titleRightInset_, kTitleHeight), height());
}

void DVStatusMenuItemView::paintEvent(QPaintEvent*)
{
    menuItem_ = enclosingItem_;
    QPainter painter(this);
    // A missing item draws as a disabled one with nothing in it.
    if (!menuItem_)
        return;
    const DVStatusMenuItem& item = *menuItem_;
    // The enabled test comes first: a disabled item never shows the highlight.
    if (!item.isEnabled()) {
        if (!item.DVGrayImage().isNull())
            painter.drawPixmap(imageRect(), item.DVGrayImage());
        drawTitle(painter, titleRect(), item.DVGrayTitle());
    } else if (item.DVHighlighted()) {
        // Naming the Active group keeps the same colour when the window is not the active one.
        painter.fillRect(rect(), palette().color(QPalette::Active, QPalette::Highlight));
        if (!item.DVHighlightedImage().isNull())
            painter.drawPixmap(imageRect(), item.DVHighlightedImage());
        drawTitle(painter, titleRect(), item.DVHighlightedTitle());
    } else {
        if (!item.DVImage().isNull())
            painter.drawPixmap(imageRect(), item.DVImage());
        drawTitle(painter, titleRect(), item.DVTitle());
    }
}

void DVStatusMenuItemView::setHighlightedNow(bool highlighted)
{
    if (!menuItem_)
        return;
    menuItem_->setDVHighlighted(highlighted);
    repaint();
}

void DVStatusMenuItemView::enterEvent(QEnterEvent*)
{
    setHighlightedNow(true);
}

void DVStatusMenuItemView::leaveEvent(QEvent*)
{
    setHighlightedNow(false);
}

void DVStatusMenuItemView::mousePressEvent(QMouseEvent* event)
{
    // The press is the menu's: it neither closes nor performs anything.
    event->accept();
}

void DVStatusMenuItemView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // Deleting the item deletes this view as well, so after the action only this local pointer may
    // be used, no member.
    QPointer<DVStatusMenuItem> item = menuItem_;
    if (!item)
        return;
    if (item->isEnabled()) {
        if (DVStatusMenu* menu = item->menu()) {
            // Closing first ends the popup's hold on the mouse before the action runs, and
            // aboutToHide comes before the action.
            menu->cancelTracking();
            menu->performActionForItemAtIndex(menu->indexOfItem(item));
        }
    }
    // The action may have removed or deleted the item.
    if (item)
        item->setDVHighlighted(false);
}
