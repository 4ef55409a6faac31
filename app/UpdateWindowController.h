#pragma once
// Stand-in of the update prompt until the window itself is built: the application delegate's requests are
// logged.
#include "app/WindowControllerStandIn.h"

class UpdateWindowController : public WindowControllerStandIn {
    Q_OBJECT
public:
    explicit UpdateWindowController(QObject* parent = nullptr);
    void showUpdateDVVersionWindow(bool askedByServerSettings);
};
