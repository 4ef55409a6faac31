#pragma once
// The status-menu item of quit. One of the items the application puts in the status menu at start.
// Its disabled look keeps the normal icon beside the gray title.
#include "controls/DVStatusMenuItem.h"

class DVExitMenuItem : public DVStatusMenuItem {
    Q_OBJECT
public:
    explicit DVExitMenuItem(QObject* parent = nullptr);
};
