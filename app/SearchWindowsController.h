#pragma once
// Stand-in of the search window until the window itself is built: the application delegate's requests are
// logged.
#include "app/WindowControllerStandIn.h"

class SearchWindowsController : public WindowControllerStandIn {
    Q_OBJECT
public:
    explicit SearchWindowsController(QObject* parent = nullptr);
};
