#pragma once
// The status-menu item of change password. Made in code after sign-in; its standard title is its title, by which the application finds it.
#include "controls/DVStatusMenuItem.h"

class DVChangePasswordMenuItem : public DVStatusMenuItem {
    Q_OBJECT
public:
    explicit DVChangePasswordMenuItem(QObject* parent = nullptr);
};
