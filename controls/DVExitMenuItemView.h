#pragma once
// The view of the quit item. Its icon sits 2 points further right than the others'.
#include "controls/DVStatusMenuItemView.h"

class DVExitMenuItem;

class DVExitMenuItemView : public DVStatusMenuItemView {
    Q_OBJECT
public:
    explicit DVExitMenuItemView(DVExitMenuItem* item);
};
