#pragma once
// Where a popup window goes so that it shows whole: on the screen that holds the anchor point (the
// pointer, a button's edge), inside that screen's available area, turned to the other side of the anchor
// when it would run past an edge. Main thread only.
#include <QPoint>
#include <QRect>
#include <QSize>

namespace ScreenPlacement {

// The available area of the screen under the point (the primary screen when none holds it).
QRect availableAreaAt(const QPoint& globalPoint);

// The top-left corner for a popup of the size that opens at the anchor, down and to the right of it when
// it fits, else up or to the left of it, and in any case kept inside the area.
QPoint popupOrigin(const QPoint& anchor, const QSize& size, const QRect& area);

// The same for a popup beside a widget's frame: right of it when it fits, else left of it; centred on
// the frame's height; kept inside the area.
QPoint besideOrigin(const QRect& frame, const QSize& size, const QRect& area);

} // namespace ScreenPlacement
