#pragma once
// The translucent window above all others in which a flip runs: it paints the two window pictures,
// turned about their vertical axes in perspective, and leaves out a picture that faces away.
#include <QPixmap>
#include <QPolygonF>
#include <QWidget>

class WindowFlipOverlay : public QWidget {
    Q_OBJECT
public:
    struct Picture {
        QPixmap image;        // the window with its shadow, rendered once
        QRect windowRect;     // where the window itself lies, in the overlay
        QPoint shadowOffset;  // where the window lies inside the image
        double angle = 0;     // radians about the vertical axis, positive pushes the right edge away
        double scale = 1;
    };

    explicit WindowFlipOverlay(const QRect& screenRect);

    Picture& fromPicture() { return from_; }
    Picture& toPicture() { return to_; }
    // The four corners of the window part of a picture as drawn now (top-left, top-right, bottom-right,
    // bottom-left), or none when it faces away.
    static QPolygonF projectedCorners(const Picture& picture);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static void draw(QPainter& painter, const Picture& picture);

    Picture from_;
    Picture to_;
};
