/*
 * Ties the shared item view to this item with its own layout numbers.
 */
#include "controls/DVDiskMenuItemView.h"

#include "controls/DVDiskMenuItem.h"

DVDiskMenuItemView::DVDiskMenuItemView(DVDiskMenuItem* item)
    : DVStatusMenuItemView(item, 15, 30)
{
}
