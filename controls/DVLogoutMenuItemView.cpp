/*
 * Puts the icon at x 15 and takes 30 off the title's width.
 */
#include "controls/DVLogoutMenuItemView.h"

#include "controls/DVLogoutMenuItem.h"

DVLogoutMenuItemView::DVLogoutMenuItemView(DVLogoutMenuItem* item)
    : DVStatusMenuItemView(item, 15, 30)
{
}
