#pragma once
// Stand-in of the settings window until the window itself is built: the application delegate's requests are
// logged.
#include "app/WindowControllerStandIn.h"

class SettingWindowsController : public WindowControllerStandIn {
    Q_OBJECT
public:
    explicit SettingWindowsController(QObject* parent = nullptr);
    void selectGeneralPane();
};
