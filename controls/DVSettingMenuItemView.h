#pragma once
// The view of the the settings item.
#include "controls/DVStatusMenuItemView.h"

class DVSettingMenuItem;

class DVSettingMenuItemView : public DVStatusMenuItemView {
    Q_OBJECT
public:
    explicit DVSettingMenuItemView(DVSettingMenuItem* item);
};
