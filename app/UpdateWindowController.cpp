/*
 * Notes each request for the update prompt, writing true as YES and false as NO.
 */
#include "app/UpdateWindowController.h"

UpdateWindowController::UpdateWindowController(QObject* parent)
    : WindowControllerStandIn(QStringLiteral("UpdateWindowController"), parent)
{
}

void UpdateWindowController::showUpdateDVVersionWindow(bool askedByServerSettings)
{
    note(QStringLiteral("showUpdateDVVersionWindow: %1").arg(askedByServerSettings ? "YES" : "NO"));
}
