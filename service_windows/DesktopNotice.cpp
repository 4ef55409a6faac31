/*
 * Sends desktop notices over the session bus and runs a callback when the user activates one. The
 * service answers each request with an id, under which the callback is stored until the notice is
 * activated or closed. Nothing waits for the service: the reply and the later signals arrive
 * through the event loop.
 */
#include "service_windows/DesktopNotice.h"

#include "platform/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");
} // namespace

DesktopNotice& DesktopNotice::shared()
{
    static auto* notice = new DesktopNotice; // lives as long as the program
    return *notice;
}

DesktopNotice::DesktopNotice() = default;

void DesktopNotice::show(const QString& title, const QString& body, std::function<void()> onActivate)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        Log::write(QStringLiteral("NOTE: no session bus; the notice \"%1\" is not shown").arg(title));
        return;
    }
    // The signals are connected before the first notice is sent and, once that succeeds, not
    // again, since a second connection would deliver each signal twice.
    if (!listening_) {
        listening_ = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                 SLOT(actionInvoked(uint, QString)))
                  && bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                                 SLOT(notificationClosed(uint, uint)));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The 0 asks for a new notice instead of replacing one, and -1 leaves the display time to the
    // service. Actions are listed as pairs of key and label.
    call << QStringLiteral("Dorvane") << uint(0) << QStringLiteral("dorvane") << title << body
         << QStringList{kDefaultAction, title} << QVariantMap{} << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, title, onActivate = std::move(onActivate)](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    Log::write(QStringLiteral("NOTE: no notification service (%1); the notice \"%2\" is not shown")
                                   .arg(reply.error().message(), title));
                    return;
                }
                // The id is known only from the reply, so the callback waits in the lambda until
                // then.
                actions_.insert(reply.value(), onActivate);
            });
}

void DesktopNotice::actionInvoked(uint id, const QString& actionKey)
{
    if (actionKey != kDefaultAction)
        return;
    // Taken out before it runs, so it runs at most once and may itself show another notice. Ids of
    // other programs' notices give an empty function, which is skipped.
    const auto action = actions_.take(id);
    if (action)
        action();
}

void DesktopNotice::notificationClosed(uint id, uint reason)
{
    (void)reason;
    // Services close a notice after its action too; the action is taken first where there was one.
    actions_.remove(id);
}
