/*
 * Fills the whole widget with one plain colour at each paint, over the base painting, or with
 * nothing when that colour is invalid.
 */
#include "controls/ColorfulView.h"

#include <QPainter>

ColorfulView::ColorfulView(QWidget* parent)
    : QWidget(parent)
    , backgroundColor_(QColor::fromRgbF(0.988f, 0.988f, 0.98f, 1.0f))
{
}

void ColorfulView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!backgroundColor_.isValid())
        return;
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor_);
}
