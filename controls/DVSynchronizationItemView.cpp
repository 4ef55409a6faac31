/*
 * Passes the item and the fixed figures 15 and 20 to the base view.
 */
#include "controls/DVSynchronizationItemView.h"

#include "controls/DVSynchronizationItem.h"

DVSynchronizationItemView::DVSynchronizationItemView(DVSynchronizationItem* item)
    : DVStatusMenuItemView(item, 15, 20)
{
}
