/*
 * Paints a round "?" button and drives its help popover. The first geometry fixes the side, font
 * and circle, and nothing is painted before that. Pointer events go through setMouseInside, which
 * touches the popover in hover mode only, and presses through mousePressEvent; both build it on
 * first need and then show or close that same one. Its closed signal triggers a repaint, because
 * the circle's colour depends on whether the popover is visible.
 */
#include "controls/InfoButton.h"

#include "controls/ControlsLook.h"
#include "controls/InfoPopover.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr double kInactiveAlpha = 0.35;

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

} // namespace

InfoButton::InfoButton(QWidget* parent)
    : QWidget(parent)
    , primaryColor_(palette().color(QPalette::Active, QPalette::Mid))
{
}

InfoButton::InfoButton(const QRectF& frame, QWidget* parent)
    : InfoButton(parent)
{
    fixSize(frame.toRect());
}

InfoButton::~InfoButton()
{
    // The popover is a top-level window without a parent, so the button has to delete it; a null
    // pointer does no harm here.
    delete popover_.data();
}

void InfoButton::fixSize(const QRect& frame)
{
    if (mainSize_)
        return;
    // setGeometry can call resizeEvent at once, while mainSize_ is still empty; the flag keeps
    // that from entering fixSize again.
    sizing_ = true;
    // Square, sized by the width.
    setGeometry(frame.x(), frame.y(), frame.width(), frame.width());
    sizing_ = false;
    mainSize_ = frame.width();
    // A side of 20 gives font size 12 and a circle 16 wide, inset by 2.
    markFont_ = ControlsLook::systemFont(*mainSize_ * 0.6);
    circle_ = QRectF(2, 2, *mainSize_ - 4, *mainSize_ - 4);
}

void InfoButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!mainSize_ && !sizing_)
        fixSize(geometry());
}

bool InfoButton::isPopoverShown() const
{
    return popover_ && popover_->isVisible();
}

QColor InfoButton::stateColor() const
{
    // An open popover keeps the circle at full colour after the pointer has left.
    const bool active = mouseInside_ || isPopoverShown();
    return active ? primaryColor_ : withAlpha(primaryColor_, kInactiveAlpha);
}

QColor InfoButton::markColor() const
{
    if (fillMode_)
        return secondaryColor_;
    // In outline mode the mark follows the pointer alone.
    return mouseInside_ ? primaryColor_ : withAlpha(primaryColor_, kInactiveAlpha);
}

void InfoButton::paintEvent(QPaintEvent*)
{
    if (!mainSize_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (fillMode_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(stateColor());
    } else {
        painter.setPen(QPen(stateColor(), 1));
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawEllipse(circle_);
    painter.setFont(markFont_);
    painter.setPen(markColor());
    const QString mark = QStringLiteral("?");
    const QSizeF size = QFontMetricsF(markFont_).size(Qt::TextSingleLine, mark);
    const double side = *mainSize_;
    painter.drawText(QRectF(side / 2 - size.width() / 2, side / 2 - size.height() / 2, size.width(), size.height()),
                     Qt::AlignCenter, mark);
}

void InfoButton::buildPopover(bool transient)
{
    if (popover_)
        return;
    // Built once: content, animation flag and kind stay those of the first opening, be it by hover
    // or press.
    popover_ = new InfoPopover(content_, animatePopover_, transient ? InfoPopover::Kind::Transient : InfoPopover::Kind::Hover, this);
    // Redrawn on every close, whichever way the popover was built, so the button never stays drawn active.
    connect(popover_, &InfoPopover::closed, this, qOverload<>(&QWidget::update));
}

void InfoButton::setMouseInside(bool inside)
{
    mouseInside_ = inside;
    update();
    if (!showOnHover_)
        return;
    buildPopover(false);
    if (inside)
        popover_->showBeside(this);
    else
        popover_->close();
}

void InfoButton::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    buildPopover(true);
    if (popover_->isVisible())
        popover_->close();
    else
        popover_->showBeside(this);
}

void InfoButton::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void InfoButton::enterEvent(QEnterEvent*)
{
    setMouseInside(true);
}

void InfoButton::leaveEvent(QEvent*)
{
    setMouseInside(false);
}
