/*
 * Puts the icon at x 15 and takes 20 off the title's width.
 */
#include "controls/DVMyfavoriteMenuItemView.h"

#include "controls/DVMyFavoritesMenuItem.h"

DVMyfavoriteMenuItemView::DVMyfavoriteMenuItemView(DVMyFavoritesMenuItem* item)
    : DVStatusMenuItemView(item, 15, 20)
{
}
