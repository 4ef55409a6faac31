/*
 * Builds the favourites item from its icons and a title in the default table; the true copies that
 * title into text(), which itemWithTitle compares.
 */
#include "controls/DVMyFavoritesMenuItem.h"

#include "controls/DVMyfavoriteMenuItemView.h"
#include "session/Localization.h"

DVMyFavoritesMenuItem::DVMyFavoritesMenuItem(QObject* parent)
    : DVStatusMenuItem({QStringLiteral("favorites_Normal"), QStringLiteral("favorites_Hover"), QStringLiteral("favorites_Gray"), 16,
                        Localization::text(LocalizationDefaultTable, QStringLiteral("我的收藏")), true, 30},
                       parent)
{
    setUp(new DVMyfavoriteMenuItemView(this));
}
