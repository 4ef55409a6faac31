/*
 * Hands the shared item its icon names and a title from the main menu's table, then attaches its
 * own view.
 */
#include "controls/DVDiskMenuItem.h"

#include "controls/DVDiskMenuItemView.h"
#include "session/Localization.h"

DVDiskMenuItem::DVDiskMenuItem(QObject* parent)
    : DVStatusMenuItem({QStringLiteral("Disk-Normal"), QStringLiteral("Disk-Enter"), QStringLiteral("Disk-Gray"), 16,
                        Localization::text(QStringLiteral("MainMenu"), QStringLiteral("Disk.title")), false, 30},
                       parent)
{
    setUp(new DVDiskMenuItemView(this));
}
