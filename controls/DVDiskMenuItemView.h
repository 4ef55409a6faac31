#pragma once
// The view of the the disk volume item.
#include "controls/DVStatusMenuItemView.h"

class DVDiskMenuItem;

class DVDiskMenuItemView : public DVStatusMenuItemView {
    Q_OBJECT
public:
    explicit DVDiskMenuItemView(DVDiskMenuItem* item);
};
