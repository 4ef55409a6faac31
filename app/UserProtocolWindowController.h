#pragma once
// Stand-in of the terms-of-use window until the window itself is built: the application delegate's
// requests are logged. It never posts the acceptance, so no volume starts while the terms are asked and
// not accepted.
#include "app/WindowControllerStandIn.h"

class UserProtocolWindowController : public WindowControllerStandIn {
    Q_OBJECT
public:
    explicit UserProtocolWindowController(QObject* parent = nullptr);
    void loadUserProtocol(const QString& text);
};
