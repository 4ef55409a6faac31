#pragma once
// A plain view that fills itself with its background colour (a near-white by default).
#include <QColor>
#include <QWidget>

class ColorfulView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)
public:
    explicit ColorfulView(QWidget* parent = nullptr);
    // An invalid colour fills nothing. Setting it asks for no repaint.
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& colour) { backgroundColor_ = colour; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor backgroundColor_;
};
