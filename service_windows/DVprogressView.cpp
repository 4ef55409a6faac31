/*
 * Paints a progress bar straight onto the caller's painter and restores the painter's state
 * afterwards.
 */
#include "service_windows/DVprogressView.h"

#include <algorithm>

namespace DVprogressView {

void drawRect(QPainter& painter, const QRectF& bounds, double value)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QColor(Qt::darkGray));
    painter.setBrush(Qt::white);
    painter.drawRect(bounds.adjusted(0, 0, -1, -1));
    const double fraction = std::clamp(value / 100.0, 0.0, 1.0);
    if (fraction > 0) {
        // The 4 pixels taken off keep the bar inside the outline: a width of 106 at 50 gives 53 -
        // 4 = 49. Very small shares would go negative, so they stop at 0.
        const QRectF bar(bounds.left() + 2, bounds.top() + 3, std::max(0.0, bounds.width() * fraction - 4),
                         bounds.height() - 6);
        painter.fillRect(bar, QColor(Qt::lightGray));
    }
    painter.restore();
}

} // namespace DVprogressView
