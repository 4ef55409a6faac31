#pragma once
// The card flip from one window to another: snapshots of both windows turn about the vertical axis in a
// translucent window above all others, the first turning away while the second turns in from behind,
// both growing a little towards the middle of the turn. The real windows are only hidden, moved and
// shown: the to-window is placed centred on the from-window with the tops aligned, the from-window is
// hidden right after the start, and the to-window is shown and activated at the end. A flip started
// while another runs first ends that one; any end, also a stopped animation, shows the target and
// removes the overlay. Where no translucent window can show above the others (Wayland, or X11 without a
// compositing manager, where the overlay would paint the screen black), the windows switch at once. Main thread only.
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class WindowFlipOverlay;

class WindowAnimator : public QObject {
    Q_OBJECT
public:
    explicit WindowAnimator(QObject* parent = nullptr);
    ~WindowAnimator() override;

    bool flipRight() const { return flipRight_; }
    void setFlipRight(bool right) { flipRight_ = right; }
    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }
    double zoom() const { return zoom_; }

    void flip(QWidget* from, QWidget* to);

    // The flip under way, for inspection; null when idle.
    WindowFlipOverlay* overlay() const { return overlay_; }
    QVariantAnimation* animation() const { return animation_; }
    QWidget* targetWindow() const { return target_; }

    // The turn at a point of the flip (0 to 1 of the eased time): the angles of both pictures and the
    // scale.
    static double fromAngle(double progress, bool right);
    static double toAngle(double progress, bool right);
    double scaleAt(double progress) const;

private:
    void finish();
    void apply(double progress);

    bool flipRight_ = true;
    double duration_ = 1.5;
    double zoom_ = 1.2;
    QPointer<WindowFlipOverlay> overlay_;
    QPointer<QWidget> target_;
    QPointer<QVariantAnimation> animation_;
};
