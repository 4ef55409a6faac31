#pragma once
// The status menu: a frameless popup that stacks the views of its items, 23 points each, all stretched to
// the widest. Before each showing it asks the validation callback for every item's enabled state and
// clears every item's highlight flag (a menu closed by Escape or an outside click sends its item no leave
// event). Where no tray exists, the same views show as a small ordinary window, which a choice leaves open.
// The popup opens at the pointer but whole on the pointer's screen. Keys: Down/Up (and Tab) move the
// highlight over the enabled items, Return, Enter or Space choose, Escape closes the popup. Main thread only.
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class DVStatusMenuItem;
class QVBoxLayout;

class DVStatusMenu : public QWidget {
    Q_OBJECT
public:
    using Validation = std::function<bool(DVStatusMenuItem* item)>;

    explicit DVStatusMenu(QWidget* parent = nullptr);
    ~DVStatusMenu() override;

    // Inserts the item (not taking it over) at the index, clamped to the items' range; an item already in
    // a menu is moved.
    void insertItem(DVStatusMenuItem* item, int index);
    void addItem(DVStatusMenuItem* item);
    void removeItem(DVStatusMenuItem* item);
    // The item's position, -1 when the menu does not hold it.
    int indexOfItem(const DVStatusMenuItem* item) const;
    // The first item whose standard title is the text, or null.
    DVStatusMenuItem* itemWithTitle(const QString& title) const;
    DVStatusMenuItem* itemAtIndex(int index) const;
    QList<DVStatusMenuItem*> items() const;

    // Asked for every item before each showing; without one the items keep their enabled state.
    void setValidation(Validation validation) { validation_ = std::move(validation); }
    // Asks the validation for every item now (the application's state changed while the menu may show).
    void validateItems();

    // Shows the menu as a popup at the global position; an outside click or Escape closes it.
    void popup(const QPoint& globalPosition);
    // Shows the same views as a small ordinary window.
    void showAsWindow();
    // Ends the tracking and closes the open popup (the window form stays).
    void cancelTracking();
    bool isShownAsWindow() const;
    // The enabled item the highlight is on, -1 when none.
    int highlightedIndex() const;
    // Performs the action of the item at the index, as choosing it does; nothing for a disabled item or a
    // bad index.
    void performActionForItemAtIndex(int index);

signals:
    void aboutToShow();
    void aboutToHide();

protected:
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void prepareToShow();
    void moveHighlight(int step);

    QVBoxLayout* layout_;
    QList<QPointer<DVStatusMenuItem>> items_;
    Validation validation_;
};
