/*
 * Swaps the button's picture on each mouse event and sends the action on release, not on press.
 */
#include "controls/DVWannaServerSettingButton.h"

DVWannaServerSettingButton::DVWannaServerSettingButton(QWidget* parent)
    : DVCustomButton(parent)
{
    setPictureName(QStringLiteral("Setting-Normal"));
}

void DVWannaServerSettingButton::pointerEntered()
{
    setPictureName(QStringLiteral("Setting-Enter"));
}

void DVWannaServerSettingButton::pointerLeft()
{
    setPictureName(QStringLiteral("Setting-Normal"));
}

void DVWannaServerSettingButton::mouseDown()
{
    setPictureName(QStringLiteral("Setting-Gray"));
}

void DVWannaServerSettingButton::mouseUp()
{
    // The normal picture is set before sendAction, so the action runs with the button already
    // restored.
    setPictureName(QStringLiteral("Setting-Normal"));
    sendAction();
}
