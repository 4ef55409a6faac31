/*
 * Sets the layer colour from the mouse state and decides whether a release sends the action.
 * Entering, leaving and pressing pass their colour through one function that replaces it while the
 * flag is off. The release has two paths, chosen by whether the button uses that flag.
 */
#include "controls/DVLayerColorButton.h"

#include "controls/ControlsLook.h"

DVLayerColorButton::DVLayerColorButton(QWidget* parent, bool usesOwnEnabledFlag, double cornerRadius)
    : DVCustomButton(parent)
    , usesOwnEnabledFlag_(usesOwnEnabledFlag)
    , bEnabled_(!usesOwnEnabledFlag)
{
    setCornerRadius(cornerRadius);
    // A button with the flag starts with it off, so its first colour is the disabled one.
    setLayerBackgroundColor(usesOwnEnabledFlag ? color_Disable() : color_Normal());
}

QColor DVLayerColorButton::color_Normal() const
{
    return ControlsLook::accentRed();
}

QColor DVLayerColorButton::color_MouseEnter() const
{
    return ControlsLook::deviceCmyk(0, 0.8276, 0.8276, 0.0902);
}

QColor DVLayerColorButton::color_MouseDown() const
{
    return ControlsLook::deviceCmyk(0, 0.8525, 0.847, 0.2824);
}

QColor DVLayerColorButton::color_Disable() const
{
    return ControlsLook::deviceCmyk(0, 0.5649, 0.5649, 0.0627);
}

QColor DVLayerColorButton::colourWhenEnabled(const QColor& colour) const
{
    return bEnabled_ ? colour : color_Disable();
}

void DVLayerColorButton::pointerEntered()
{
    setLayerBackgroundColor(colourWhenEnabled(color_MouseEnter()));
}

void DVLayerColorButton::pointerLeft()
{
    setLayerBackgroundColor(colourWhenEnabled(color_Normal()));
}

void DVLayerColorButton::mouseDown()
{
    setLayerBackgroundColor(colourWhenEnabled(color_MouseDown()));
}

void DVLayerColorButton::mouseUp()
{
    if (!usesOwnEnabledFlag_) {
        setLayerBackgroundColor(color_Normal());
        sendAction();
        return;
    }
    // Set before the flag is tested, so an enabled and a disabled release look the same. The flag
    // itself is not changed here.
    setLayerBackgroundColor(color_Disable());
    if (!bEnabled_)
        return;
    // This hook runs at once, while the action below waits until the current event is over, so its
    // changes are in place when listeners run.
    releasedWhileEnabled();
    sendAction();
}
