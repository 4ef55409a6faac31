#include "controls/WindowFlipOverlay.h"

#include <QPainter>
#include <cmath>

namespace {

// The distance of the eye: a point at depth z (towards the viewer) is drawn 1 / (1 - z / kEye) larger.
constexpr double kEye = 1500;

// A point of the flat picture, x and y from its centre, turned and projected; y grows downwards.
QPointF project(double x, double y, double angle, double scale, const QPointF& centre)
{
    x *= scale;
    y *= scale;
    // Turning about the vertical axis: a positive angle moves the right half away from the viewer.
    const double turnedX = x * std::cos(angle);
    const double depth = -x * std::sin(angle);
    const double w = 1 - depth / kEye;
    return centre + QPointF(turnedX / w, y / w);
}

} // namespace

WindowFlipOverlay::WindowFlipOverlay(const QRect& screenRect)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::WindowTransparentForInput)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(screenRect);
}

QPolygonF WindowFlipOverlay::projectedCorners(const Picture& picture)
{
    // A picture is single-sided: once turned past a quarter it shows nothing.
    if (std::cos(picture.angle) <= 0)
        return {};
    const QRectF r(picture.windowRect);
    const QPointF centre = r.center();
    const double hw = r.width() / 2, hh = r.height() / 2;
    return QPolygonF({project(-hw, -hh, picture.angle, picture.scale, centre), project(hw, -hh, picture.angle, picture.scale, centre),
                      project(hw, hh, picture.angle, picture.scale, centre), project(-hw, hh, picture.angle, picture.scale, centre)});
}

void WindowFlipOverlay::draw(QPainter& painter, const Picture& picture)
{
    const QPolygonF corners = projectedCorners(picture);
    if (corners.isEmpty() || picture.image.isNull())
        return;
    // Maps the window part of the image onto the projected quad; the shadow around it follows.
    const QRectF source(picture.shadowOffset, picture.windowRect.size());
    QTransform transform;
    const QPolygonF sourceCorners({source.topLeft(), source.topRight(), source.bottomRight(), source.bottomLeft()});
    if (!QTransform::quadToQuad(sourceCorners, corners, transform))
        return;
    painter.save();
    painter.setTransform(transform);
    painter.drawPixmap(QPointF(0, 0), picture.image);
    painter.restore();
}

void WindowFlipOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The to-picture lies above.
    draw(painter, from_);
    draw(painter, to_);
}
