#include "app/UserProtocolWindowController.h"

UserProtocolWindowController::UserProtocolWindowController(QObject* parent)
    : WindowControllerStandIn(QStringLiteral("UserProtocolWindowController"), parent)
{
}

void UserProtocolWindowController::loadUserProtocol(const QString& text)
{
    note(QStringLiteral("loadUserProtocol (%1 characters)").arg(text.size()));
}
