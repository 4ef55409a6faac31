/*
 * Passes the request for the general pane to the inherited note and does nothing else.
 */
#include "app/SettingWindowsController.h"

SettingWindowsController::SettingWindowsController(QObject* parent)
    : WindowControllerStandIn(QStringLiteral("SettingWindowsController"), parent)
{
}

void SettingWindowsController::selectGeneralPane()
{
    note(QStringLiteral("buttonClicked: btnGeneral"));
}
