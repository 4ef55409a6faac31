#pragma once
// The status-menu item of the web client in the browser. One of the items the application puts in the status menu at start.
#include "controls/DVStatusMenuItem.h"

class DVSafariMenuItem : public DVStatusMenuItem {
    Q_OBJECT
public:
    explicit DVSafariMenuItem(QObject* parent = nullptr);
};
