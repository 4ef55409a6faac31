/*
 * Puts the icon at x 15 and takes 30 off the title's width.
 */
#include "controls/DVSafariMenuItemView.h"

#include "controls/DVSafariMenuItem.h"

DVSafariMenuItemView::DVSafariMenuItemView(DVSafariMenuItem* item)
    : DVStatusMenuItemView(item, 15, 30)
{
}
