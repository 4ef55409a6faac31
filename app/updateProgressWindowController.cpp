/*
 * Gives the base class the name for its log lines and window title.
 */
#include "app/updateProgressWindowController.h"

updateProgressWindowController::updateProgressWindowController(QObject* parent)
    : WindowControllerStandIn(QStringLiteral("updateProgressWindowController"), parent)
{
}
