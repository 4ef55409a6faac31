#pragma once
// The common part of the status-menu item views: draws the item's icon and title in the disabled,
// highlighted or normal look, moves the item's highlight flag as the pointer enters and leaves (with an
// immediate repaint) and, on a mouse-up over an enabled item, closes the menu and performs the item
// through it. The view keeps no look of its own and knows its item only from its first paint on.
#include <QPointer>
#include <QRect>
#include <QWidget>

class DVStatusMenuItem;

class DVStatusMenuItemView : public QWidget {
    Q_OBJECT
public:
    ~DVStatusMenuItemView() override;

    // The item whose view this is, taken anew at every paint; null before the first one.
    DVStatusMenuItem* menuItem() const { return menuItem_; }

    // The rectangles drawn into, in Qt's coordinates, for the view's current width.
    QRect imageRect() const;
    QRect titleRect() const;

    // The size the item measured for it; the menu stretches the width to its own.
    void setInitialSize(const QSize& size);
    QSize sizeHint() const override { return initialSize_; }
    QSize minimumSizeHint() const override { return initialSize_; }

protected:
    // imageX: the icon's left edge; titleRightInset: what the title rectangle leaves of the width.
    DVStatusMenuItemView(DVStatusMenuItem* enclosingItem, int imageX, int titleRightInset);

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setHighlightedNow(bool highlighted);

    QPointer<DVStatusMenuItem> enclosingItem_;
    QPointer<DVStatusMenuItem> menuItem_;
    int imageX_;
    int titleRightInset_;
    QSize initialSize_;
};
