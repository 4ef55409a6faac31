/*
 * Builds the sign-out item from one row of icon names, title and sizes, then gives setUp a new
 * view to size and keep.
 */
#include "controls/DVLogoutMenuItem.h"

#include "controls/DVLogoutMenuItemView.h"
#include "session/Localization.h"

DVLogoutMenuItem::DVLogoutMenuItem(QObject* parent)
    : DVStatusMenuItem({QStringLiteral("Logout-Normal"), QStringLiteral("Logout-Enter"), QStringLiteral("Logout-Gray"), 16,
                        Localization::text(QStringLiteral("MainMenu"), QStringLiteral("Logout.title")), false, 30},
                       parent)
{
    setUp(new DVLogoutMenuItemView(this));
}
