#pragma once
// The popover of the information button: one text with a margin of 20 points on every side, wrapped when
// long, beside the button and kept on its screen. Transient:
// a popup window that closes on a click outside it; or, for hovering, a tool-tip-like window that takes
// neither the pointer nor the keyboard. It says when it closes, however it was closed.
#include <QPointer>
#include <QWidget>

class QLabel;

class InfoPopover : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Transient, Hover };
    // opener: the widget whose own click on it must not open it again right after it closed.
    InfoPopover(const QString& content, bool animates, Kind kind, QWidget* opener);

    bool animates() const { return animates_; }
    QLabel* textField() const { return text_; }
    // Shows it beside the widget's right edge (its left edge when the screen ends there).
    void showBeside(QWidget* widget);

signals:
    void closed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QLabel* text_;
    bool animates_;
    QPointer<QWidget> opener_;
};
