/*
 * Builds the settings item from its icons and title; the view is made in the constructor body,
 * once the base part it points to exists.
 */
#include "controls/DVSettingMenuItem.h"

#include "controls/DVSettingMenuItemView.h"
#include "session/Localization.h"

DVSettingMenuItem::DVSettingMenuItem(QObject* parent)
    : DVStatusMenuItem({QStringLiteral("SettingItem-Normal"), QStringLiteral("SettingItem-Enter"), QStringLiteral("SettingItem-Gray"), 16,
                        Localization::text(QStringLiteral("MainMenu"), QStringLiteral("Setting.title")), false, 30},
                       parent)
{
    setUp(new DVSettingMenuItemView(this));
}
