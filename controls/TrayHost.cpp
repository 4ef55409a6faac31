/*
 * Looks for a tray host on the session bus first and asks for the X11 selection owner only when
 * that finds none.
 */
#include "controls/TrayHost.h"

#include "controls/X11Selection.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

namespace TrayHost {
namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

bool statusNotifierHostRegistered()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kWatcher))
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(kWatcher, QStringLiteral("/StatusNotifierWatcher"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    // Blocks the caller for up to 2000 ms; an error or a timeout counts as no host, which leaves
    // the decision to the X11 check.
    const QDBusMessage answer = bus.call(get, QDBus::Block, 2000);
    // Properties.Get returns its value wrapped in a variant, so it is unwrapped before toBool().
    return answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()
           && answer.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

} // namespace

bool isPresent()
{
    return statusNotifierHostRegistered() || X11Selection::isOwned("_NET_SYSTEM_TRAY_S");
}

} // namespace TrayHost
