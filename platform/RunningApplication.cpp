/*
 * Gives a program a single-instance identity on the session bus and lets other processes call it
 * by that name. claim() exports an ApplicationObject, takes the name, and records both in
 * claimedObject and claimedName. An incoming Quit or HandOver is answered first, and its handler
 * runs later from the event loop. The calling side, terminate() and handOver(), goes through
 * callOwner(), which blocks for the reply, while isRunning() puts its question to the bus itself.
 */
#include "platform/RunningApplication.h"

#include "platform/Failure.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusReply>
#include <QObject>
#include <QPointer>
#include <QThread>

namespace {

const QString kPath = QStringLiteral("/");
// Q_CLASSINFO below takes a literal and repeats this text; callers address the interface by this
// constant, so the two must change together.
const QString kInterface = QStringLiteral("com.valcrest.dorvane.Application");
constexpr int kCallTimeoutMs = 5000;

// The object exported on the claimed name. The handlers run from the event loop after the method has
// answered, so the caller gets its reply even when the handler ends the program.
class ApplicationObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.valcrest.dorvane.Application")
public:
    ApplicationObject(RunningApplication::QuitHandler onQuit, RunningApplication::HandOverHandler onHandOver)
        : onQuit_(std::move(onQuit)), onHandOver_(std::move(onHandOver))
    {
    }

public slots:
    Q_SCRIPTABLE void Quit()
    {
        // The caller's bus name comes from message(), which belongs to the call in progress, so it
        // is read here and not in the queued handler.
        Log::write(QStringLiteral("NOTE:asked to quit by %1").arg(message().service()));
        // With this as the context object, a queued call is dropped if the object is deleted
        // first.
        QMetaObject::invokeMethod(this, [this] { onQuit_(); }, Qt::QueuedConnection);
    }

    Q_SCRIPTABLE void HandOver(const QStringList& arguments)
    {
        // The error reply makes callOwner() answer false on the other side, so a second start
        // learns that its arguments were not taken.
        if (!onHandOver_) {
            sendErrorReply(QDBusError::NotSupported, QStringLiteral("this program takes no handed-over arguments"));
            return;
        }
        QMetaObject::invokeMethod(this, [this, arguments] { onHandOver_(arguments); }, Qt::QueuedConnection);
    }

private:
    RunningApplication::QuitHandler onQuit_;
    RunningApplication::HandOverHandler onHandOver_;
};

QPointer<ApplicationObject> claimedObject;
QString claimedName;

// Blocks the calling thread for up to 5000 ms. True means that the owner answered the method call,
// not that its handler has run or finished.
bool callOwner(const QString& busName, const QString& method, const QVariantList& arguments)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(busName, kPath, kInterface, method);
    call.setArguments(arguments);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    // An expired wait also arrives as an error message, so it is logged and answered like a
    // refusal.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        Log::write(QStringLiteral("WARRING:%1 of %2 failed: %3").arg(method, busName, reply.errorMessage()));
        return false;
    }
    return true;
}

} // namespace

bool RunningApplication::claim(const QString& busName, QuitHandler onQuit, HandOverHandler onHandOver, QString* error)
{
    if (!onQuit)
        return Failure::report(error, QStringLiteral("no quit handler given"));
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return Failure::report(error, QStringLiteral("no application object"));
    if (claimedObject)
        return Failure::report(error, QStringLiteral("this process owns %1 already").arg(claimedName));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Failure::report(error, QStringLiteral("the session bus cannot be reached: %1").arg(bus.lastError().message()));

    auto* object = new ApplicationObject(std::move(onQuit), std::move(onHandOver));
    if (object->thread() != app->thread())
        object->moveToThread(app->thread()); // calls and handlers arrive on the main thread
    // The methods are in place before the name is taken, so nobody finds the name without them.
    if (!bus.registerObject(kPath, kInterface, object, QDBusConnection::ExportScriptableSlots)) {
        // The object may belong to another thread by now, so its own event loop deletes it.
        object->deleteLater();
        return Failure::report(error, QStringLiteral("cannot export %1 on the session bus").arg(kInterface));
    }
    // Neither queued behind nor replacing the owner: a second instance is simply refused.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        busName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        // Takes the export back, since a later claim() could not register at a path that is still
        // occupied.
        bus.unregisterObject(kPath);
        object->deleteLater();
        if (!reply.isValid())
            return Failure::report(error, QStringLiteral("cannot claim %1: %2").arg(busName, reply.error().message()));
        return Failure::report(error, QStringLiteral("%1 is owned by another process").arg(busName));
    }
    // Recorded only on success, so a refused claim leaves the process free to try again.
    claimedObject = object;
    claimedName = busName;
    return true;
}

// The owner is not involved, so a program that hangs still counts as running. An unreachable bus
// or a failed call gives the same false as a name without an owner.
bool RunningApplication::isRunning(const QString& busName)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    call << busName;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
           && reply.arguments().constFirst().toBool();
}

bool RunningApplication::terminate(const QString& busName)
{
    return callOwner(busName, QStringLiteral("Quit"), {});
}

bool RunningApplication::handOver(const QString& busName, const QStringList& arguments)
{
    // The braces make a list of one argument that holds the whole string list, as HandOver
    // expects, and not one argument per string.
    return callOwner(busName, QStringLiteral("HandOver"), {arguments});
}

#include "RunningApplication.moc"
