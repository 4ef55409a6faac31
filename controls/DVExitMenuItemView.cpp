/*
 * Ties the shared item view to this item, with 17 as the icon's offset.
 */
#include "controls/DVExitMenuItemView.h"

#include "controls/DVExitMenuItem.h"

DVExitMenuItemView::DVExitMenuItemView(DVExitMenuItem* item)
    : DVStatusMenuItemView(item, 17, 30)
{
}
