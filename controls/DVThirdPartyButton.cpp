/*
 * Gives the layer-colour button a title looked up in the sign-in window's text table; the
 * constructor sets a white one, and a later call replaces it.
 */
#include "controls/DVThirdPartyButton.h"

#include "controls/ControlsLook.h"

DVThirdPartyButton::DVThirdPartyButton(QWidget* parent)
    : DVLayerColorButton(parent, false, 3.0)
{
    setThirdPartyLoginTitle(QStringLiteral("ThirdPartyButtonTitle"), Qt::white);
}

void DVThirdPartyButton::setThirdPartyLoginTitle(const QString& key, const QColor& colour)
{
    setAttributedTitle({ControlsLook::tableText(QStringLiteral("LoginWindowController"), key),
                        ControlsLook::systemFont(13, true), colour, Qt::AlignCenter});
}
