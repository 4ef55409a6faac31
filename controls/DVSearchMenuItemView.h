#pragma once
// The view of the search item.
#include "controls/DVStatusMenuItemView.h"

class DVSearchMenuItem;

class DVSearchMenuItemView : public DVStatusMenuItemView {
    Q_OBJECT
public:
    explicit DVSearchMenuItemView(DVSearchMenuItem* item);
};
