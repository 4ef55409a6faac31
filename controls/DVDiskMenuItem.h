#pragma once
// The status-menu item of the disk volume. One of the items the application puts in the status menu at start.
#include "controls/DVStatusMenuItem.h"

class DVDiskMenuItem : public DVStatusMenuItem {
    Q_OBJECT
public:
    explicit DVDiskMenuItem(QObject* parent = nullptr);
};
