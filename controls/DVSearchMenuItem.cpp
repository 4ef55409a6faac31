/*
 * Hands the search icons and title to the shared item code; the false keeps the title out of
 * text(), which itemWithTitle compares.
 */
#include "controls/DVSearchMenuItem.h"

#include "controls/DVSearchMenuItemView.h"
#include "session/Localization.h"

DVSearchMenuItem::DVSearchMenuItem(QObject* parent)
    : DVStatusMenuItem({QStringLiteral("Search-Normal"), QStringLiteral("Search-Enter"), QStringLiteral("Search-Gray"), 16,
                        Localization::text(QStringLiteral("MainMenu"), QStringLiteral("Search.title")), false, 30},
                       parent)
{
    setUp(new DVSearchMenuItemView(this));
}
