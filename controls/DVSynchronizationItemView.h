#pragma once
// The view of the the transfer list item.
#include "controls/DVStatusMenuItemView.h"

class DVSynchronizationItem;

class DVSynchronizationItemView : public DVStatusMenuItemView {
    Q_OBJECT
public:
    explicit DVSynchronizationItemView(DVSynchronizationItem* item);
};
