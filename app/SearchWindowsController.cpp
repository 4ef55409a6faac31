/*
 * Adds only a constructor that hands its name to the base.
 */
#include "app/SearchWindowsController.h"

SearchWindowsController::SearchWindowsController(QObject* parent)
    : WindowControllerStandIn(QStringLiteral("SearchWindowsController"), parent)
{
}
