/*
 * Ties the shared item view to this item with its own layout numbers.
 */
#include "controls/DVDirectUploadMenuItemView.h"

#include "controls/DVDirectUploadMenuItem.h"

DVDirectUploadMenuItemView::DVDirectUploadMenuItemView(DVDirectUploadMenuItem* item)
    : DVStatusMenuItemView(item, 15, 20)
{
}
