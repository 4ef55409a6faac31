#pragma once
// The status-menu item of search. One of the items the application puts in the status menu at start.
#include "controls/DVStatusMenuItem.h"

class DVSearchMenuItem : public DVStatusMenuItem {
    Q_OBJECT
public:
    explicit DVSearchMenuItem(QObject* parent = nullptr);
};
