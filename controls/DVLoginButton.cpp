/*
 * Shows the sign-in button's title from a string table by key: one title when made, another once
 * it is released while enabled.
 */
#include "controls/DVLoginButton.h"

#include "controls/ControlsLook.h"

DVLoginButton::DVLoginButton(QWidget* parent)
    : DVLayerColorButton(parent, true, 3.0)
{
    setLoginBtnTitle(QStringLiteral("LoginButtonTitle"), Qt::white);
}

void DVLoginButton::setLoginBtnTitle(const QString& key, const QColor& colour)
{
    setAttributedTitle({ControlsLook::tableText(QStringLiteral("LoginWindowController"), key),
                        ControlsLook::systemFont(13, true), colour, Qt::AlignCenter});
}

// The new title stays until setLoginBtnTitle is called again.
void DVLoginButton::releasedWhileEnabled()
{
    setLoginBtnTitle(QStringLiteral("LoginingButtonTitle"), Qt::white);
}
