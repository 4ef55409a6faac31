#pragma once
// A flat button that fills itself with its background colour and draws its title centred in the system
// font of 14 in its title colour (black when none). It keeps the standard click handling.
#include <QColor>
#include <QPushButton>

class DVBGColorButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)
    Q_PROPERTY(QColor titleColor READ titleColor WRITE setTitleColor)
public:
    explicit DVBGColorButton(QWidget* parent = nullptr);
    // An invalid colour stands for none.
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& colour) { backgroundColor_ = colour; }
    QColor titleColor() const { return titleColor_; }
    void setTitleColor(const QColor& colour) { titleColor_ = colour; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor backgroundColor_;
    QColor titleColor_;
};
