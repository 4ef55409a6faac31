/*
 * Puts the icon at x 15 and takes 30 off the title's width.
 */
#include "controls/DVSettingMenuItemView.h"

#include "controls/DVSettingMenuItem.h"

DVSettingMenuItemView::DVSettingMenuItemView(DVSettingMenuItem* item)
    : DVStatusMenuItemView(item, 15, 30)
{
}
