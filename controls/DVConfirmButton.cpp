/*
 * Starts disabled, because the base is told to use its own flag; the flag must be set before a
 * release sends the action.
 */
#include "controls/DVConfirmButton.h"

#include "controls/ControlsLook.h"

DVConfirmButton::DVConfirmButton(QWidget* parent)
    : DVLayerColorButton(parent, true, 2.5)
{
    setConfirmBtnTitle(QStringLiteral("ConfirmBtnTitle"), Qt::white);
}

void DVConfirmButton::setConfirmBtnTitle(const QString& key, const QColor& colour)
{
    setAttributedTitle({ControlsLook::tableText(QStringLiteral("ServerSettingWindowController"), key),
                        ControlsLook::systemFont(13), colour, Qt::AlignCenter});
}
