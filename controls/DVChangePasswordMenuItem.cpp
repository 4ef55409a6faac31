/*
 * Hands the shared item its icon names and localized title, then attaches a view of its own.
 */
#include "controls/DVChangePasswordMenuItem.h"

#include "controls/DVChangePasswordMenuItemView.h"
#include "session/Localization.h"

DVChangePasswordMenuItem::DVChangePasswordMenuItem(QObject* parent)
    : DVStatusMenuItem({QStringLiteral("ChangePassword-Normal"), QStringLiteral("ChangePassword-Enter"), QStringLiteral("ChangePassword-Gray"), 16,
                        Localization::text(LocalizationDefaultTable, QStringLiteral("修改密码")), true, 20},
                       parent)
{
    // The view takes this item, so it is made after the base part is built.
    setUp(new DVChangePasswordMenuItemView(this));
}
