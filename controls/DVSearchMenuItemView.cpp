/*
 * Puts the icon at x 15 and takes 30 off the title's width.
 */
#include "controls/DVSearchMenuItemView.h"

#include "controls/DVSearchMenuItem.h"

DVSearchMenuItemView::DVSearchMenuItemView(DVSearchMenuItem* item)
    : DVStatusMenuItemView(item, 15, 30)
{
}
