/*
 * Hands its class name and parent to the shared base.
 */
#include "app/DVChangePasswordController.h"

DVChangePasswordController::DVChangePasswordController(QObject* parent)
    : WindowControllerStandIn(QStringLiteral("DVChangePasswordController"), parent)
{
}
