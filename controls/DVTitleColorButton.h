#pragma once
// A text button whose title colour follows the mouse: normal, pointer inside, pressed.
#include "controls/DVCustomButton.h"

class DVTitleColorButton : public DVCustomButton {
    Q_OBJECT
public:
    QColor color_Normal() const { return normal_; }
    QColor color_MouseEnter() const { return enter_; }
    QColor color_MouseDown() const { return down_; }

protected:
    DVTitleColorButton(QWidget* parent, const QColor& normal, const QColor& enter, const QColor& down);
    // Rebuilds the title in the colour.
    virtual void applyTitleColour(const QColor& colour) = 0;

    void pointerEntered() override { applyTitleColour(enter_); }
    void pointerLeft() override { applyTitleColour(normal_); }
    void mouseDown() override { applyTitleColour(down_); }

private:
    QColor normal_;
    QColor enter_;
    QColor down_;
};
