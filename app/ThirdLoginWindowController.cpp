#include "app/ThirdLoginWindowController.h"

ThirdLoginWindowController::ThirdLoginWindowController(const QUrl& authURL, const QString& authID, QObject* parent)
    : WindowControllerStandIn(QStringLiteral("ThirdLoginWindowController"), parent), authURL_(authURL), strAuthID_(authID)
{
}

void ThirdLoginWindowController::loadThirdWebView()
{
    note(QStringLiteral("loadThirdWebView %1").arg(authURL_.toString(QUrl::RemoveQuery)));
}
