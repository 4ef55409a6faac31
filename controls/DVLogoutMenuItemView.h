#pragma once
// The view of the sign-out item.
#include "controls/DVStatusMenuItemView.h"

class DVLogoutMenuItem;

class DVLogoutMenuItemView : public DVStatusMenuItemView {
    Q_OBJECT
public:
    explicit DVLogoutMenuItemView(DVLogoutMenuItem* item);
};
