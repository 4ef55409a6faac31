#pragma once
// The view of the the web client in the browser item.
#include "controls/DVStatusMenuItemView.h"

class DVSafariMenuItem;

class DVSafariMenuItemView : public DVStatusMenuItemView {
    Q_OBJECT
public:
    explicit DVSafariMenuItemView(DVSafariMenuItem* item);
};
