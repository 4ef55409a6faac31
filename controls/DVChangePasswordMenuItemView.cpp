/*
 * Ties the shared item view to this item with its own layout numbers.
 */
#include "controls/DVChangePasswordMenuItemView.h"

#include "controls/DVChangePasswordMenuItem.h"

DVChangePasswordMenuItemView::DVChangePasswordMenuItemView(DVChangePasswordMenuItem* item)
    : DVStatusMenuItemView(item, 15, 30)
{
}
