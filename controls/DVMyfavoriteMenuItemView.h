#pragma once
// The view of the my favourites item.
#include "controls/DVStatusMenuItemView.h"

class DVMyFavoritesMenuItem;

class DVMyfavoriteMenuItemView : public DVStatusMenuItemView {
    Q_OBJECT
public:
    explicit DVMyfavoriteMenuItemView(DVMyFavoritesMenuItem* item);
};
