#pragma once
// The sign-in window's switch between the password and the identity-service sign-in: a right-aligned
// title whose colour follows the mouse.
#include "controls/DVTitleColorButton.h"

class DVChangeLoginModeButton : public DVTitleColorButton {
    Q_OBJECT
public:
    explicit DVChangeLoginModeButton(QWidget* parent = nullptr);
    void setChangeLoginModeTitle(const QColor& colour);

protected:
    void applyTitleColour(const QColor& colour) override { setChangeLoginModeTitle(colour); }
    void mouseUp() override;
};
