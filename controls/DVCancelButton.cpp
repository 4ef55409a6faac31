/*
 * Swaps the picture as the mouse enters, leaves or presses, while the title keeps its one colour
 * in every state.
 */
#include "controls/DVCancelButton.h"

#include "controls/ControlsLook.h"

DVCancelButton::DVCancelButton(QWidget* parent)
    : DVCustomButton(parent)
{
    setPictureName(QStringLiteral("Cancel-Normal.png"));
    setCancelBtnTitle(QStringLiteral("CancelBtnTitle"), ControlsLook::deviceCmyk(0, 0, 0, 0.6863));
}

void DVCancelButton::setCancelBtnTitle(const QString& key, const QColor& colour)
{
    setAttributedTitle({ControlsLook::tableText(QStringLiteral("ServerSettingWindowController"), key),
                        ControlsLook::systemFont(13), colour, Qt::AlignCenter});
}

void DVCancelButton::pointerEntered()
{
    setPictureName(QStringLiteral("Cancel-Enter.png"));
}

void DVCancelButton::pointerLeft()
{
    setPictureName(QStringLiteral("Cancel-Normal.png"));
}

void DVCancelButton::mouseDown()
{
    setPictureName(QStringLiteral("Cancel-MouseDown.png"));
}

void DVCancelButton::mouseUp()
{
    // The picture is left alone here. A release after dragging out already shows the normal one,
    // because the base class reported the pointer as gone during the drag, and the action is still
    // sent.
    sendAction();
}
