#pragma once
// Stand-in of the change-password window until the window itself is built: the application delegate's requests are
// logged.
#include "app/WindowControllerStandIn.h"

class DVChangePasswordController : public WindowControllerStandIn {
    Q_OBJECT
public:
    explicit DVChangePasswordController(QObject* parent = nullptr);
};
