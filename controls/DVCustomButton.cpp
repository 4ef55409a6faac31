/*
 * Paints a push button from its own layer colour, picture and title, and turns mouse and key
 * events into four hooks for subclasses: pointerEntered, pointerLeft, mouseDown and mouseUp. The
 * setters store what paintEvent draws and ask for a repaint. pictureRect and titleArea hold the
 * layout, so painting and titleRect work from the same geometry. No handler here sends the action;
 * a subclass does that by calling sendAction.
 */
#include "controls/DVCustomButton.h"

#include "controls/ControlsLook.h"

#include <QFontMetrics>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>

namespace {

// The install's button pictures are drawn for 16 points (32 pixels at scale 2).
constexpr int kPictureSide = 16;
constexpr int kPictureGap = 4;

} // namespace

DVCustomButton::DVCustomButton(QWidget* parent)
    : QPushButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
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
    // paintEvent draws from title_; this copy is for the base class, whose size hint, used in
    // sizeHint, measures text().
    setText(title.text);
    update();
}

void DVCustomButton::setPictureName(const QString& name)
{
    pictureName_ = name;
    picture_ = ControlsLook::image(name, QSize(kPictureSide, kPictureSide));
    update();
}

void DVCustomButton::sendAction()
{
    static const QMetaMethod signal = QMetaMethod::fromSignal(&DVCustomButton::action);
    if (!isSignalConnected(signal))
        return;
    // Passing this as the timer's context drops the pending action if the button is destroyed
    // before the event loop gets to it.
    QTimer::singleShot(0, this, [this] { emit action(); });
}

void DVCustomButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A colour that was never set is invalid, and the background then stays unpainted.
    if (layerColor_.isValid()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
        painter.fillPath(path, layerColor_);
    }
    if (!picture_.isNull())
        painter.drawPixmap(pictureRect(), picture_);
    if (!title_.text.isEmpty()) {
        painter.setFont(title_.font);
        painter.setPen(title_.color);
        painter.drawText(titleArea(), int(title_.alignment) | Qt::TextSingleLine, title_.text);
    }
    if (hasFocus()) {
        QPen ring(palette().color(QPalette::Highlight), 2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on its line, so an inset of 1 keeps the whole ring inside
        // the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius_, cornerRadius_);
    }
}

QRect DVCustomButton::pictureRect() const
{
    if (picture_.isNull())
        return {};
    // The scaling enlarges as well as shrinks: a 16 by 16 picture in a 40 by 20 button becomes 20
    // by 20.
    const QSize side = picture_.deviceIndependentSize().toSize().scaled(size(), Qt::KeepAspectRatio);
    QRect target(QPoint(), side);
    target.moveCenter(rect().center());
    // With a title the picture leads it, the pair centred together.
    if (!title_.text.isEmpty()) {
        const int pair = side.width() + kPictureGap + QFontMetrics(title_.font).horizontalAdvance(title_.text);
        // In a button 100 wide, a picture of 20 and a text of 40 make a pair of 64, so the picture
        // starts at 18. A pair wider than the button starts at 0.
        target.moveLeft(std::max(0, (width() - pair) / 2));
    }
    return target;
}

QRect DVCustomButton::titleArea() const
{
    if (picture_.isNull() || title_.text.isEmpty())
        return rect();
    const QRect picture = pictureRect();
    // QRect::right() is left plus width minus 1, hence the added 1: a picture at 18, 20 wide, has
    // its right at 37 and the title starts at 42.
    return QRect(picture.right() + 1 + kPictureGap, 0, std::max(0, width() - picture.right() - 1 - kPictureGap), height());
}

QRect DVCustomButton::titleRect() const
{
    if (title_.text.isEmpty())
        return {};
    return QFontMetrics(title_.font).boundingRect(titleArea(), int(title_.alignment) | Qt::TextSingleLine, title_.text);
}

QSize DVCustomButton::sizeHint() const
{
    if (title_.text.isEmpty())
        return QPushButton::sizeHint();
    const int text = QFontMetrics(title_.font).horizontalAdvance(title_.text);
    const int picture = picture_.isNull() ? 0 : picture_.deviceIndependentSize().toSize().width() + kPictureGap;
    return QSize(text + picture + 8, std::max(QFontMetrics(title_.font).height() + 4, QPushButton::sizeHint().height()));
}

void DVCustomButton::setPointerInside(bool inside)
{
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
    // Without a held button, enterEvent and leaveEvent report the crossings, so such moves are
    // ignored.
    if (event->buttons() != Qt::NoButton)
        setPointerInside(rect().contains(event->position().toPoint()));
}

namespace {

bool isPressKey(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

void DVCustomButton::keyPressEvent(QKeyEvent* event)
{
    if (!isPressKey(event)) {
        // QWidget's handler leaves the key to the parent widget, whereas the standard button's
        // would use the arrow keys to move the focus.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // A held key repeats its events; skipping the repeats gives one mouseDown and one mouseUp for
    // each hold.
    if (!event->isAutoRepeat())
        mouseDown();
}

void DVCustomButton::keyReleaseEvent(QKeyEvent* event)
{
    if (!isPressKey(event)) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    event->accept();
    if (!event->isAutoRepeat())
        mouseUp();
}
