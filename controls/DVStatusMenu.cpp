/*
 * Stacks the views of borrowed items in a column and shows them as a popup or as a window,
 * changing form through the window flags. Both ways of showing go through prepareToShow, which
 * refreshes the items before anyone hears aboutToShow. The items are held by guarded pointers: one
 * destroyed elsewhere leaves a null entry that still takes up an index, which the loops skip. The
 * highlight is not stored here but read from the items' own flags, and the keys act on that.
 */
#include "controls/DVStatusMenu.h"

#include "controls/DVStatusMenuItem.h"
#include "controls/DVStatusMenuItemView.h"
#include "controls/ScreenPlacement.h"

#include <QKeyEvent>
#include <QVBoxLayout>

DVStatusMenu::DVStatusMenu(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    , layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(0, 4, 0, 4);
    layout_->setSpacing(0);
    // The menu is held at the layout's size hint, so it follows its views and can't be resized by
    // hand.
    layout_->setSizeConstraint(QLayout::SetFixedSize);
    setFocusPolicy(Qt::StrongFocus);
}

DVStatusMenu::~DVStatusMenu()
{
    // The items own their views: hand them back before the menu's children go.
    for (const QPointer<DVStatusMenuItem>& item : std::as_const(items_)) {
        if (item && item->view()) {
            item->view()->hide();
            item->view()->setParent(nullptr);
        }
        // An item can outlive the menu, so its pointer back is cleared.
        if (item)
            item->setMenu(nullptr);
    }
}

void DVStatusMenu::insertItem(DVStatusMenuItem* item, int index)
{
    if (!item)
        return;
    // The removal comes before the clamp, so the index counts positions without the item. Moving
    // the first of three items to index 3 leaves two, clamps to 2 and puts it last.
    if (DVStatusMenu* holder = item->menu())
        holder->removeItem(item);
    index = std::clamp(index, 0, int(items_.size()));
    items_.insert(index, item);
    item->setMenu(this);
    if (DVStatusMenuItemView* view = item->view()) {
        layout_->insertWidget(index, view);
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
        // A view left as a child would be deleted along with the menu, although its item owns it.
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
    // items() returns a separate list, so a callback that adds or removes items doesn't upset this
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
    if (isVisible())
        return;
    // Changing the flags hides a widget and may recreate its window, so it is done before show().
    if (windowType() != Qt::Popup)
        setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    prepareToShow();
    // The placement below needs the final size, which a menu not yet shown may not have.
    adjustSize();
    move(ScreenPlacement::popupOrigin(globalPosition, size(), ScreenPlacement::availableAreaAt(globalPosition)));
    show();
    setFocus();
}

void DVStatusMenu::showAsWindow()
{
    // When the menu is already a window this block is skipped, and the call just refreshes it and
    // brings it forward.
    if (windowType() == Qt::Popup) {
        hide();
        setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
        setWindowTitle(QStringLiteral("Dorvane"));
    }
    prepareToShow();
    show();
    raise();
    activateWindow();
    setFocus();
}

bool DVStatusMenu::isShownAsWindow() const
{
    return windowType() != Qt::Popup;
}

void DVStatusMenu::cancelTracking()
{
    // The menu shown as a window stays: without a tray it is the only way back to the application.
    if (!isShownAsWindow())
        hide();
}

int DVStatusMenu::highlightedIndex() const
{
    for (int i = 0; i < items_.size(); ++i) {
        if (items_.at(i) && items_.at(i)->isEnabled() && items_.at(i)->DVHighlighted())
            return i;
    }
    return -1;
}

void DVStatusMenu::moveHighlight(int step)
{
    const int count = int(items_.size());
    if (count == 0)
        return;
    int index = highlightedIndex();
    // With no highlight the start lies just outside the list. For four items, Down goes from -1 to
    // 0 and Up goes from 4 to 3.
    if (index < 0)
        index = step > 0 ? -1 : count;
    // At most one full round is tried; if no item is enabled the flags stay as they were.
    for (int tried = 0; tried < count; ++tried) {
        // Adding count keeps the remainder from going negative: in four items, Up from 0 gives (0
        // - 1 + 4) % 4 = 3.
        index = (index + step + count) % count;
        DVStatusMenuItem* candidate = itemAtIndex(index);
        if (!candidate || !candidate->isEnabled())
            continue;
        for (DVStatusMenuItem* item : items()) {
            item->setDVHighlighted(item == candidate);
            if (item->view())
                item->view()->update();
        }
        return;
    }
}

void DVStatusMenu::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Down:
    case Qt::Key_Tab:
        moveHighlight(1);
        break;
    case Qt::Key_Up:
    case Qt::Key_Backtab:
        moveHighlight(-1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: {
        const int index = highlightedIndex();
        if (index >= 0) {
            // The popup closes before the action runs, so it no longer holds the mouse and
            // keyboard when the action opens something.
            cancelTracking();
            performActionForItemAtIndex(index);
        }
        break;
    }
    case Qt::Key_Escape:
        if (isShownAsWindow()) {
            // QWidget closes only popups on Escape, so the window form stays open.
            QWidget::keyPressEvent(event);
            return;
        }
        hide();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

bool DVStatusMenu::focusNextPrevChild(bool)
{
    // Tab moves the highlight (keyPressEvent), never the focus out of the menu.
    return false;
}

void DVStatusMenu::performActionForItemAtIndex(int index)
{
    if (DVStatusMenuItem* item = itemAtIndex(index))
        item->trigger();
}

void DVStatusMenu::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Sending the signal from the hide event covers a choice, Escape, an outside click and the
    // closing of the window alike.
    emit aboutToHide();
}
