#pragma once
// The view of the direct upload item.
#include "controls/DVStatusMenuItemView.h"

class DVDirectUploadMenuItem;

class DVDirectUploadMenuItemView : public DVStatusMenuItemView {
    Q_OBJECT
public:
    explicit DVDirectUploadMenuItemView(DVDirectUploadMenuItem* item);
};
