/*
 * Describes the browser item: icons 16 a side, a main-menu title and a pad of 30 after it, shown
 * through a view of its own.
 */
#include "controls/DVSafariMenuItem.h"

#include "controls/DVSafariMenuItemView.h"
#include "session/Localization.h"

DVSafariMenuItem::DVSafariMenuItem(QObject* parent)
    : DVStatusMenuItem({QStringLiteral("Safari-Normal"), QStringLiteral("Safari-Enter"), QStringLiteral("Safari-Gray"), 16,
                        Localization::text(QStringLiteral("MainMenu"), QStringLiteral("Safari.title")), false, 30},
                       parent)
{
    setUp(new DVSafariMenuItemView(this));
}
