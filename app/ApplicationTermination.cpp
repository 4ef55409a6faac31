/*
 * Climbs the parent chain from a controller to the nearest AppDelegate and calls its terminate(),
 * which the user may still refuse; without a delegate the event loop is quit directly.
 */
#include "app/ApplicationTermination.h"

#include "app/AppDelegate.h"
#include "platform/Log.h"

#include <QCoreApplication>

namespace ApplicationTermination {

void terminateFrom(QObject* controller)
{
    for (QObject* owner = controller; owner; owner = owner->parent()) {
        if (auto* delegate = qobject_cast<AppDelegate*>(owner)) {
            delegate->terminate();
            return;
        }
    }
    Log::write(QStringLiteral("WARRING: a window asked to quit without an application delegate"));
    QCoreApplication::quit();
}

} // namespace ApplicationTermination
