#pragma once
// The flat progress bar of an uploading row: a dark gray outline around a white field, and a light gray
// bar for the share done. Drawn straight into the row (no widget per row), so a long list stays light.
#include <QPainter>
#include <QRectF>

namespace DVprogressView {

// value: 0 to 100; 0 draws the empty field only.
void drawRect(QPainter& painter, const QRectF& bounds, double value);

} // namespace DVprogressView
