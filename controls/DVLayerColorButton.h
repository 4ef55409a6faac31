#pragma once
// A button whose layer colour follows the mouse: normal, pointer inside, pressed. With its own enabled
// flag in use (the sign-in and confirm buttons) a disabled button stays in its disabled colour and sends
// nothing; an enabled release shows the disabled colour (the work has begun) and sends the action.
#include "controls/DVCustomButton.h"

class DVLayerColorButton : public DVCustomButton {
    Q_OBJECT
    Q_PROPERTY(bool bEnabled READ bEnabled WRITE setBEnabled)
public:
    bool bEnabled() const { return bEnabled_; }
    // Repaints nothing: whoever sets it also sets the layer colour.
    void setBEnabled(bool enabled) { bEnabled_ = enabled; }

    QColor color_Normal() const;
    QColor color_MouseEnter() const;
    QColor color_MouseDown() const;
    QColor color_Disable() const;

protected:
    // usesOwnEnabledFlag: false for a button that is never disabled (it then starts in its normal colour).
    DVLayerColorButton(QWidget* parent, bool usesOwnEnabledFlag, double cornerRadius);
    // Called on an enabled release, after the layer colour and before the action.
    virtual void releasedWhileEnabled() {}

    void pointerEntered() override;
    void pointerLeft() override;
    void mouseDown() override;
    void mouseUp() override;

private:
    QColor colourWhenEnabled(const QColor& colour) const;

    bool usesOwnEnabledFlag_;
    bool bEnabled_;
};
