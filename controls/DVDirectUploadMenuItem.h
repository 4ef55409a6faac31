#pragma once
// The status-menu item of direct upload. One of the items the application puts in the status menu at start.
#include "controls/DVStatusMenuItem.h"

class DVDirectUploadMenuItem : public DVStatusMenuItem {
    Q_OBJECT
public:
    explicit DVDirectUploadMenuItem(QObject* parent = nullptr);
};
