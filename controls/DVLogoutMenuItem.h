#pragma once
// The status-menu item of sign-out. One of the items the application puts in the status menu at start.
#include "controls/DVStatusMenuItem.h"

class DVLogoutMenuItem : public DVStatusMenuItem {
    Q_OBJECT
public:
    explicit DVLogoutMenuItem(QObject* parent = nullptr);
};
