#pragma once
// The view of the change password item.
#include "controls/DVStatusMenuItemView.h"

class DVChangePasswordMenuItem;

class DVChangePasswordMenuItemView : public DVStatusMenuItemView {
    Q_OBJECT
public:
    explicit DVChangePasswordMenuItemView(DVChangePasswordMenuItem* item);
};
