#pragma once
// Stand-in of the update download progress window until the window itself is built: the application delegate's requests are
// logged.
#include "app/WindowControllerStandIn.h"

class updateProgressWindowController : public WindowControllerStandIn {
    Q_OBJECT
public:
    explicit updateProgressWindowController(QObject* parent = nullptr);
};
