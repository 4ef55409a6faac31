#pragma once
// The status-menu item of my favourites. Made in code after sign-in; its standard title is its title, by which the application finds it.
#include "controls/DVStatusMenuItem.h"

class DVMyFavoritesMenuItem : public DVStatusMenuItem {
    Q_OBJECT
public:
    explicit DVMyFavoritesMenuItem(QObject* parent = nullptr);
};
