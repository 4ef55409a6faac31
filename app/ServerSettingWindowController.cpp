#include "app/ServerSettingWindowController.h"

ServerSettingWindowController::ServerSettingWindowController(QObject* parent)
    : WindowControllerStandIn(QStringLiteral("ServerSettingWindowController"), parent)
{
}

void ServerSettingWindowController::showServerSettingWindowWithCode(int code)
{
    note(QStringLiteral("showServerSettingWindowWithCode: %1").arg(code));
}

void ServerSettingWindowController::showMessageWithErrorLocalizedDescription(const QString& text)
{
    note(QStringLiteral("showMessageWithErrorLocalizedDescription: %1").arg(text));
}
