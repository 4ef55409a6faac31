/*
 * Decides by the Qt platform name: Wayland is refused, X11 depends on a running compositing
 * manager, and any other platform is accepted.
 */
#include "controls/WindowCompositing.h"

#include "controls/X11Selection.h"

#include <QGuiApplication>

namespace WindowCompositing {

bool translucentWindowsShowAboveOthers()
{
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QStringLiteral("wayland")))
        return false;
    if (platform == QStringLiteral("xcb"))
        return X11Selection::isOwned("_NET_WM_CM_S");
    return true;
}

} // namespace WindowCompositing
