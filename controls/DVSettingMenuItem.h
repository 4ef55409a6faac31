#pragma once
// The status-menu item of the settings. One of the items the application puts in the status menu at start.
#include "controls/DVStatusMenuItem.h"

class DVSettingMenuItem : public DVStatusMenuItem {
    Q_OBJECT
public:
    explicit DVSettingMenuItem(QObject* parent = nullptr);
};
