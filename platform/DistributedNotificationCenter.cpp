#include "platform/DistributedNotificationCenter.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

namespace {

// One interface for the whole system: every program posts and listens here.
const QString kPath = QStringLiteral("/com/valcrest/dorvane/Notifications");
const QString kInterface = QStringLiteral("com.valcrest.dorvane.Notifications");
const QString kSignal = QStringLiteral("Posted");
constexpr int kFlushTimeoutMs = 5000;

} // namespace

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter()
{
    // Never destroyed: observers registered at any time may count on it until the process ends.
    static DistributedNotificationCenter* center = new DistributedNotificationCenter;
    return *center;
}

DistributedNotificationCenter::DistributedNotificationCenter()
{
    // Signals from the bus are delivered in the thread the receiving object lives in: the main thread.
    if (const QCoreApplication* app = QCoreApplication::instance(); app && thread() != app->thread())
        moveToThread(app->thread());
    ensureConnected();
}

bool DistributedNotificationCenter::ensureConnected()
{
    std::lock_guard lock(connectMutex_);
    if (connected_)
        return true;
    if (!QCoreApplication::instance())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    connected_ = bus.isConnected()
                 && bus.connect(QString(), kPath, kInterface, kSignal, this, SLOT(onSignal(QString)));
    if (!connected_)
        Log::write(QStringLiteral("ERROR:distributed notifications: cannot listen on the session bus: %1")
                       .arg(bus.lastError().message()));
    return connected_;
}

bool DistributedNotificationCenter::post(const QString& name)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage message = QDBusMessage::createSignal(kPath, kInterface, kSignal);
    message << name;
    if (!bus.isConnected() || !bus.send(message)) {
        Log::write(QStringLiteral("ERROR:distributed notifications: cannot post %1: %2")
                       .arg(name, bus.lastError().message()));
        return false;
    }
    // Sending only queues the signal; a program that posts and then ends (quit tells the disk service to
    // stop this way) would lose it. Messages of one connection travel in order, so once the bus answered
    // a ping it holds the signal.
    const QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                             QStringLiteral("/org/freedesktop/DBus"),
                                                             QStringLiteral("org.freedesktop.DBus.Peer"),
                                                             QStringLiteral("Ping"));
    const QDBusMessage answer = bus.call(ping, QDBus::Block, kFlushTimeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage) {
        Log::write(QStringLiteral("ERROR:distributed notifications: %1 may not have left: %2")
                       .arg(name, answer.errorMessage()));
        return false;
    }
    return true;
}

bool DistributedNotificationCenter::observe(const QString& name, QObject* receiver, std::function<void()> handler)
{
    if (!handler || !ensureConnected())
        return false;
    // A direct connection runs the handler where the signal is emitted, which is always the main thread;
    // the receiver only bounds the lifetime of the connection.
    connect(
        this, &DistributedNotificationCenter::notificationReceived, receiver ? receiver : this,
        [name, handler = std::move(handler)](const QString& posted) {
            if (posted == name)
                handler();
        },
        Qt::DirectConnection);
    return true;
}

void DistributedNotificationCenter::onSignal(const QString& name) { emit notificationReceived(name); }
