#include "controls/DVBGColorButton.h"

#include "controls/ControlsLook.h"

#include <QPainter>

DVBGColorButton::DVBGColorButton(QWidget* parent)
    : QPushButton(parent)
{
}

void DVBGColorButton::paintEvent(QPaintEvent* event)
{
    // The standard look below, the fill over it, and the title drawn by the button itself, so the
    // standard label is left out of the base painting.
    const QString title = text();
    setText(QString());
    QPushButton::paintEvent(event);
    setText(title);

    QPainter painter(this);
    if (backgroundColor_.isValid())
        painter.fillRect(rect(), backgroundColor_);
    if (title.isNull())
        return;
    painter.setFont(ControlsLook::systemFont(14));
    painter.setPen(titleColor_.isValid() ? titleColor_ : QColor(Qt::black));
    // The title's box starts 4 points above the bottom edge (the origin is at the bottom-left corner).
    painter.drawText(QRect(0, -4, width(), height()), Qt::AlignCenter, title);
}
