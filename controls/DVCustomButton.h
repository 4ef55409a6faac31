#pragma once
// The common part of the client application's own buttons: they paint themselves (a layer colour with
// rounded corners, a picture, a title with its own font and colour) and handle the mouse themselves. No
// handler calls the standard button's, so the standard highlight never shows and clicked() never fires
// from the mouse; a button sends action() on its own, after its release handling has returned, and only
// when something is connected. They take focus by Tab (and show it with a ring); Space, Return or Enter on
// a focused button press and release it as the mouse does, so a button with its own enabled flag that is
// off ignores the keys just as it ignores clicks. They are never default buttons: Return in a field is the
// window's to handle.
#include "controls/DVAttributedTitle.h"

#include <QColor>
#include <QPixmap>
#include <QPushButton>

class DVCustomButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QColor layerBackgroundColor READ layerBackgroundColor WRITE setLayerBackgroundColor)
public:
    QColor layerBackgroundColor() const { return layerColor_; }
    void setLayerBackgroundColor(const QColor& colour);
    const DVAttributedTitle& attributedTitle() const { return title_; }
    void setAttributedTitle(const DVAttributedTitle& title);
    // The picture by its exact name in the install's images; none when missing.
    QString pictureName() const { return pictureName_; }
    void setPictureName(const QString& name);
    // Where the picture and the title's text are drawn (empty when there is none): a picture leads its
    // title and never covers it.
    QRect pictureRect() const;
    QRect titleRect() const;
    // Room for the picture and the whole title.
    QSize sizeHint() const override;

signals:
    // The button's action, sent after the mouse-up handling returned.
    void action();

protected:
    explicit DVCustomButton(QWidget* parent);

    void setCornerRadius(double radius) { cornerRadius_ = radius; }
    // Schedules action() for after the current event, when something listens to it.
    void sendAction();

    virtual void pointerEntered() {}
    virtual void pointerLeft() {}
    virtual void mouseDown() {}
    virtual void mouseUp() {}

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // Moves the pointer state once per crossing: Qt holds back the leave of a pressed button until the
    // release, so crossings while pressed are taken from the moves.
    void setPointerInside(bool inside);
    // The room the title is drawn in: the whole button, or right of the picture.
    QRect titleArea() const;

    bool pointerInside_ = false;
    QColor layerColor_;
    double cornerRadius_ = 0;
    DVAttributedTitle title_;
    QString pictureName_;
    QPixmap picture_;
};
