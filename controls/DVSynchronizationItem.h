#pragma once
// The status-menu item of the transfer list. One of the items the application puts in the status menu at start.
#include "controls/DVStatusMenuItem.h"

class DVSynchronizationItem : public DVStatusMenuItem {
    Q_OBJECT
public:
    explicit DVSynchronizationItem(QObject* parent = nullptr);
};
