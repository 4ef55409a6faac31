/*
 * Works out popup corners by plain arithmetic on rectangles. availableAreaAt() supplies the area;
 * popupOrigin() and besideOrigin() fit the popup into it, or leave the position unclamped when the
 * area is empty.
 */
#include "controls/ScreenPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace ScreenPlacement {
namespace {

// The start along one axis: after the anchor when it fits, else before it; then inside [low, high - length].
int along(int anchorAfter, int anchorBefore, int length, int low, int high)
{
    int start = anchorAfter;
    if (start + length > high)
        start = anchorBefore - length;
    // The outer max wins when the popup is longer than the area, keeping its start visible. In 0
    // to 100, length 30 at anchor 80 would end at 110, so it starts at 50.
    return std::max(low, std::min(start, high - length));
}

} // namespace

QRect availableAreaAt(const QPoint& globalPoint)
{
    QScreen* screen = QGuiApplication::screenAt(globalPoint);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QPoint popupOrigin(const QPoint& anchor, const QSize& size, const QRect& area)
{
    if (area.isEmpty())
        return anchor;
    // QRect's right() and bottom() are the last pixels inside, so adding 1 gives the exclusive end
    // along() expects.
    return {along(anchor.x(), anchor.x(), size.width(), area.left(), area.right() + 1),
            along(anchor.y(), anchor.y(), size.height(), area.top(), area.bottom() + 1)};
}

QPoint besideOrigin(const QRect& frame, const QSize& size, const QRect& area)
{
    const int centredY = frame.center().y() - size.height() / 2;
    if (area.isEmpty())
        return {frame.right() + 1, centredY};
    return {along(frame.right() + 1, frame.left(), size.width(), area.left(), area.right() + 1),
            std::max(area.top(), std::min(centredY, area.bottom() + 1 - size.height()))};
}

} // namespace ScreenPlacement
