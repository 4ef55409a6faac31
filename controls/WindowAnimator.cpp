/*
 * Flips one window into another. flip() positions the target, puts pictures of both windows into
 * an overlay and runs an animation from 0 to 1, whose values apply() turns into angles and a
 * scale. finish() ends a flip on every path, whether it completes, is replaced by a new one,
 * cannot be animated or the animator is destroyed: it removes the animation and the overlay and
 * shows the target.
 */
#include "controls/WindowAnimator.h"

#include "controls/WindowCompositing.h"
#include "controls/WindowFlipOverlay.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTimer>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
// The shadow under each picture: offset downwards, blur radius, opacity.
constexpr int kShadowOffset = 10;
constexpr int kShadowRadius = 15;
constexpr double kShadowOpacity = 0.5;

// The window's picture with a soft shadow around it, made once before the flip.
WindowFlipOverlay::Picture snapshot(QWidget* window)
{
    const QPixmap grabbed = window->grab();
    const QSize size = window->size();
    // Room for the blur and the downward offset, 15 * 2 + 10 = 40 on every side: a 400 by 300
    // window gives a 480 by 380 image.
    const int margin = kShadowRadius * 2 + kShadowOffset;
    QImage image(size + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // A blurred silhouette: drawn small and scaled up smoothly.
        QImage silhouette(image.size() / 8, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, so it must be cleared before painting.
        silhouette.fill(Qt::transparent);
        QPainter shadow(&silhouette);
        shadow.setPen(Qt::NoPen);
        shadow.setBrush(QColor(0, 0, 0, int(255 * kShadowOpacity)));
        shadow.drawRect(QRectF(margin / 8.0, (margin + kShadowOffset) / 8.0, size.width() / 8.0, size.height() / 8.0));
        shadow.end();
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(image.rect(), silhouette.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // Drawing into a rectangle of the window's size scales down a grab that has more pixels on
        // a high-density screen.
        painter.drawPixmap(QRect(QPoint(margin, margin), size), grabbed);
    }
    WindowFlipOverlay::Picture picture;
    picture.image = QPixmap::fromImage(image);
    picture.shadowOffset = QPoint(margin, margin);
    return picture;
}

} // namespace

WindowAnimator::WindowAnimator(QObject* parent)
    : QObject(parent)
{
}

WindowAnimator::~WindowAnimator()
{
    finish();
}

double WindowAnimator::fromAngle(double progress, bool right)
{
    return (right ? kPi : -kPi) * progress;
}

double WindowAnimator::toAngle(double progress, bool right)
{
    // Ends at 0 and stays exactly half a turn from fromAngle(): at progress 0.25 to the right the
    // two are -3/4 pi and 1/4 pi.
    return (right ? -kPi : kPi) * (1 - progress);
}

double WindowAnimator::scaleAt(double progress) const
{
    // Grows to the zoom factor over the first half and back over the second.
    const double half = 1 - std::abs(2 * progress - 1);
    // With a zoom of 1.5 the scale is 1 at progress 0, 1.25 at 0.25, 1.5 at 0.5 and 1 again at the
    // end.
    return 1 + (zoom_ - 1) * half;
}

void WindowAnimator::flip(QWidget* from, QWidget* to)
{
    if (!from || !to)
        return;
    // Must come before target_ is set below, since it shows and clears the target of the flip
    // still running.
    finish();
    const bool slow = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    // duration_ is in seconds and is halved: 1.0 gives 500 ms, or 5000 ms while Shift is held.
    const int durationMs = int(std::lround(duration_ * (slow ? 10 : 1) * 0.5 * 1000));

    const QRect fromFrame = from->frameGeometry();
    const QRect toFrame = to->frameGeometry();
    // The to-window keeps its size, centred on the from-window with the tops aligned.
    const QPoint toTopLeft(fromFrame.x() + fromFrame.width() / 2 - toFrame.width() / 2, fromFrame.y());
    to->move(toTopLeft);
    target_ = to;

    if (!WindowCompositing::translucentWindowsShowAboveOthers()) {
        from->hide();
        // No overlay or animation exists yet, so this just shows the target, which is why target_
        // is set before the check.
        finish();
        return;
    }

    int w = std::max(fromFrame.width(), toFrame.width());
    int h = std::max(fromFrame.height(), toFrame.height());
    if (zoom_ > 0) {
        w = int(w + w * 2 * zoom_);
        h = int(h + h * 2 * zoom_);
    }
    QRect overlayRect(0, 0, w, h);
    overlayRect.moveCenter(fromFrame.center());
    overlay_ = new WindowFlipOverlay(overlayRect);

    WindowFlipOverlay::Picture fromPicture = snapshot(from);
    WindowFlipOverlay::Picture toPicture = snapshot(to);
    // Each picture covers its window's place on the screen.
    fromPicture.windowRect = QRect(from->geometry().topLeft() - overlayRect.topLeft(), from->size());
    // Subtracting the overlay's corner turns screen positions into overlay coordinates. geometry()
    // leaves out the window frame, as grab() does.
    toPicture.windowRect = QRect(to->geometry().topLeft() - overlayRect.topLeft(), to->size());
    overlay_->fromPicture() = fromPicture;
    overlay_->toPicture() = toPicture;
    // Sets the starting angles and scale before the overlay is first shown.
    apply(0);
    overlay_->show();
    overlay_->raise();

    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(durationMs);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { apply(value.toDouble()); });
    // Any end, finished or stopped, shows the target.
    connect(animation_, &QAbstractAnimation::stateChanged, this, [this](QAbstractAnimation::State state) {
        // Deferred to the event loop so that finish() does not run inside the animation's own
        // signal.
        if (state == QAbstractAnimation::Stopped)
            QTimer::singleShot(0, this, &WindowAnimator::finish);
    });
    // Guarded because the window may be destroyed before the timer fires; the short delay lets the
    // overlay come up before the window goes.
    QPointer<QWidget> leaving = from;
    QTimer::singleShot(10, this, [leaving] {
        if (leaving)
            leaving->hide();
    });
    animation_->start();
}

void WindowAnimator::apply(double progress)
{
    if (!overlay_)
        return;
    const double scale = scaleAt(progress);
    overlay_->fromPicture().angle = fromAngle(progress, flipRight_);
    overlay_->fromPicture().scale = scale;
    overlay_->toPicture().angle = toAngle(progress, flipRight_);
    overlay_->toPicture().scale = scale;
    overlay_->update();
}

void WindowAnimator::finish()
{
    if (QVariantAnimation* running = animation_) {
        animation_ = nullptr;
        // Disconnected before stop(), whose state change would otherwise schedule another
        // finish().
        running->disconnect(this);
        running->stop();
        running->deleteLater();
    }
    if (WindowFlipOverlay* overlay = overlay_) {
        overlay_ = nullptr;
        overlay->hide();
        overlay->deleteLater();
    }
    if (QWidget* target = target_) {
        // Cleared before the window is shown, so a finish() reached again from here finds nothing
        // left to do.
        target_ = nullptr;
        target->show();
        target->raise();
        target->activateWindow();
    }
}
