/*
 * Keeps an ordered list of items and a vertical layout of their views, which insertion and removal
 * change together. Showing as a popup or as a window goes through prepareToShow, which validates
 * the items, clears their highlights and emits aboutToShow before show() is called. Items are held
 * weakly and not owned; their views are the menu's children only while the items are in it.
 */
#include "controls/DVStatusMenu.h"

#include "controls/DVStatusMenuItem.h"
#include "controls/DVStatusMenuItemView.h"

#include <QVBoxLayout>

DVStatusMenu::DVStatusMenu(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    , layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(0, 4, 0, 4);
    layout_->setSpacing(0);
    // Ties the menu to its layout's size hint, so it follows its items: three of 23 points give 4
    // + 69 + 4 = 77 in height.
    layout_->setSizeConstraint(QLayout::SetFixedSize);
}

DVStatusMenu::~DVStatusMenu()
{
    // The items own their views: hand them back before the menu's children go.
    for (const QPointer<DVStatusMenuItem>& item : std::as_const(items_)) {
        if (item && item->view()) {
            item->view()->hide();
            item->view()->setParent(nullptr);
        }
        if (item)
            item->setMenu(nullptr);
    }
}

void DVStatusMenu::insertItem(DVStatusMenuItem* item, int index)
{
    if (!item)
        return;
    if (DVStatusMenu* holder = item->menu())
        holder->removeItem(item);
    // Clamped after the removal above: moving the first of three items to index 3 finds two left
    // and lands at 2.
    index = std::clamp(index, 0, int(items_.size()));
    items_.insert(index, item);
    item->setMenu(this);
    if (DVStatusMenuItemView* view = item->view()) {
        layout_->insertWidget(index, view);
        // removeItem hides a view explicitly, so a moved one would stay hidden without this.
        view->show();
    }
}

void DVStatusMenu::addItem(DVStatusMenuItem* item)
{
    insertItem(item, int(items_.size()));
}

void DVStatusMenu::removeItem(DVStatusMenuItem* item)
{
    const int index = indexOfItem(item);
    if (index < 0)
        return;
    items_.removeAt(index);
    item->setMenu(nullptr);
    if (DVStatusMenuItemView* view = item->view()) {
        layout_->removeWidget(view);
        view->hide();
        // Without a parent the view outlives this menu and remains the item's to delete.
        view->setParent(nullptr);
    }
}

int DVStatusMenu::indexOfItem(const DVStatusMenuItem* item) const
{
    for (int i = 0; i < items_.size(); ++i) {
        if (items_.at(i) == item)
            return i;
    }
    return -1;
}

DVStatusMenuItem* DVStatusMenu::itemWithTitle(const QString& title) const
{
    for (const QPointer<DVStatusMenuItem>& item : items_) {
        if (item && item->text() == title)
            return item;
    }
    return nullptr;
}

DVStatusMenuItem* DVStatusMenu::itemAtIndex(int index) const
{
    return index >= 0 && index < items_.size() ? items_.at(index).data() : nullptr;
}

QList<DVStatusMenuItem*> DVStatusMenu::items() const
{
    QList<DVStatusMenuItem*> list;
    for (const QPointer<DVStatusMenuItem>& item : items_) {
        if (item)
            list.append(item);
    }
    return list;
}

void DVStatusMenu::validateItems()
{
    if (!validation_)
        return;
    // items() returns a copy, so a callback that inserts or removes items does not disturb the
    // loop.
    for (DVStatusMenuItem* item : items())
        item->setEnabled(validation_(item));
}

void DVStatusMenu::prepareToShow()
{
    validateItems();
    for (DVStatusMenuItem* item : items())
        item->setDVHighlighted(false);
    emit aboutToShow();
}

void DVStatusMenu::popup(const QPoint& globalPosition)
{
    // An open menu stays where it is and is not prepared again.
    if (isVisible())
        return;
    // Needed after showAsWindow, which leaves the ordinary window flags set.
    if (windowType() != Qt::Popup)
        setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    prepareToShow();
    move(globalPosition);
    show();
}

void DVStatusMenu::showAsWindow()
{
    if (windowType() == Qt::Popup) {
        hide();
        setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    }
    prepareToShow();
    show();
    raise();
    activateWindow();
}

void DVStatusMenu::cancelTracking()
{
    hide();
}

void DVStatusMenu::performActionForItemAtIndex(int index)
{
    if (DVStatusMenuItem* item = itemAtIndex(index))
        item->trigger();
}

void DVStatusMenu::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // An outside click or Escape closes the popup without cancelTracking, but still arrives here.
    emit aboutToHide();
}
