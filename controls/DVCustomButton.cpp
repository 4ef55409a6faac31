/*
 * Paints a button in up to three layers and turns Qt's mouse events into hooks for subclasses.
 * Entering, leaving and dragging meet in setPointerInside, while press and release go straight to
 * their hooks. The setters here store what the next paint draws and ask for a repaint. A subclass
 * calls sendAction when a release should count.
 */
#include "controls/DVCustomButton.h"

#include "controls/ControlsLook.h"

#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

DVCustomButton::DVCustomButton(QWidget* parent)
    : QPushButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAutoDefault(false);
    setDefault(false);
    setFlat(true);
}

void DVCustomButton::setLayerBackgroundColor(const QColor& colour)
{
    layerColor_ = colour;
    update();
}

void DVCustomButton::setAttributedTitle(const DVAttributedTitle& title)
{
    title_ = title;
    // Keeps the button's own text equal to the painted title, though the painting reads only
    // title_.
    setText(title.text);
    update();
}

void DVCustomButton::setPictureName(const QString& name)
{
    pictureName_ = name;
    picture_ = ControlsLook::image(name);
    update();
}

void DVCustomButton::sendAction()
{
    static const QMetaMethod signal = QMetaMethod::fromSignal(&DVCustomButton::action);
    // Listeners are looked for now, not when the timer fires, so one connected in between gets
    // nothing from this call.
    if (!isSignalConnected(signal))
        return;
    // With the button as context, the action is dropped if the button is destroyed first.
    QTimer::singleShot(0, this, [this] { emit action(); });
}

void DVCustomButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (layerColor_.isValid()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
        painter.fillPath(path, layerColor_);
    }
    if (!picture_.isNull()) {
        // The largest size that fits with the proportions kept: a picture of 40 by 20 in a button
        // of 100 by 30 becomes 60 by 30.
        const QSize side = picture_.deviceIndependentSize().toSize().scaled(size(), Qt::KeepAspectRatio);
        QRect target(QPoint(), side);
        target.moveCenter(rect().center());
        painter.drawPixmap(target, picture_);
    }
    if (!title_.text.isEmpty()) {
        painter.setFont(title_.font);
        painter.setPen(title_.color);
        painter.drawText(rect(), int(title_.alignment) | Qt::TextSingleLine, title_.text);
    }
}

void DVCustomButton::setPointerInside(bool inside)
{
    // Without this test, a drag out and the leave event held back until the release would report
    // one crossing twice.
    if (inside == pointerInside_)
        return;
    pointerInside_ = inside;
    if (inside)
        pointerEntered();
    else
        pointerLeft();
}

void DVCustomButton::enterEvent(QEnterEvent*)
{
    setPointerInside(true);
}

void DVCustomButton::leaveEvent(QEvent*)
{
    setPointerInside(false);
}

void DVCustomButton::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    mouseDown();
}

void DVCustomButton::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // A release outside the button still counts: the position is not tested.
    mouseUp();
}

void DVCustomButton::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    // Moves with no button pressed are left to the enter and leave events.
    if (event->buttons() != Qt::NoButton)
        setPointerInside(rect().contains(event->position().toPoint()));
}

void DVCustomButton::keyPressEvent(QKeyEvent* event)
{
    QWidget::keyPressEvent(event);
}

void DVCustomButton::keyReleaseEvent(QKeyEvent* event)
{
    QWidget::keyReleaseEvent(event);
}
