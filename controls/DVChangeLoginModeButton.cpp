/*
 * Rebuilds the whole title whenever its colour changes, since text, font and colour travel as one
 * value.
 */
#include "controls/DVChangeLoginModeButton.h"

#include "controls/ControlsLook.h"
#include "session/Localization.h"

#include <QFontMetrics>

DVChangeLoginModeButton::DVChangeLoginModeButton(QWidget* parent)
    : DVTitleColorButton(parent, ControlsLook::deviceCmyk(0.7647, 0.4431, 0, 0),
                         ControlsLook::deviceCmyk(0.5451, 0.3176, 0, 0), ControlsLook::deviceCmyk(1, 0.5804, 0, 0))
{
    // The title has to be set before the measuring below, which reads its font and text.
    setChangeLoginModeTitle(color_Normal());
    // Sized to fit its title.
    const QFontMetrics metrics(attributedTitle().font);
    // Measured once, with 4 pixels to spare each way: a title 90 wide and 16 high gives 94 by 20.
    resize(metrics.horizontalAdvance(attributedTitle().text) + 4, metrics.height() + 4);
}

void DVChangeLoginModeButton::setChangeLoginModeTitle(const QColor& colour)
{
    setAttributedTitle({Localization::text(QStringLiteral("LoginWindowController"), QStringLiteral("ChangeLoginModeButtonTitle")),
                        ControlsLook::systemFont(13), colour, Qt::AlignRight | Qt::AlignVCenter});
}

void DVChangeLoginModeButton::mouseUp()
{
    setChangeLoginModeTitle(color_Normal());
    sendAction();
}
