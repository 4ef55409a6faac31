/*
 * Gives the base button its three state colours, rebuilds the title whenever the colour changes,
 * and sets the visibility each time user information is stored.
 */
#include "controls/DVChangePasswordButton.h"

#include "controls/ControlsLook.h"
#include "session/Localization.h"

DVChangePasswordButton::DVChangePasswordButton(QWidget* parent)
    : DVTitleColorButton(parent, ControlsLook::deviceCmyk(0.5, 0.2222, 0, 0.2941),
                         ControlsLook::deviceCmyk(0.3478, 0.1304, 0, 0.098),
                         ControlsLook::deviceCmyk(0.6563, 0.3125, 0, 0.3725))
{
    setChangePasswordBtnTitle(color_Normal());
}

void DVChangePasswordButton::setDicUserInfo(const std::optional<QVariantMap>& userInfo)
{
    dicUserInfo_ = userInfo;
    applyUserType();
}

void DVChangePasswordButton::applyUserType()
{
    if (!dicUserInfo_)
        return;
    // toString makes a number 1 and the text "1" equal; a missing key gives an empty string, so
    // the button is hidden.
    const bool changesPassword = dicUserInfo_->value(QStringLiteral("usertype")).toString() == QStringLiteral("1");
    // A button without a parent is not shown as a window of its own.
    if (!changesPassword || parentWidget())
        setHidden(!changesPassword);
}

void DVChangePasswordButton::setChangePasswordBtnTitle(const QColor& colour)
{
    // The colour is part of the title, so each colour change sets the whole title again.
    setAttributedTitle({Localization::text(LocalizationDefaultTable, QStringLiteral("修改密码")), ControlsLook::systemFont(13),
                        colour, Qt::AlignLeft | Qt::AlignVCenter});
}

void DVChangePasswordButton::mouseUp()
{
    // The action runs first; the title returns to its normal colour after it.
    sendAction();
    setChangePasswordBtnTitle(color_Normal());
}
