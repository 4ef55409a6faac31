// A stand-in for a desktop's tray on the test's private session bus: it owns org.kde.StatusNotifierWatcher
// with a host registered, so a program shows its status item there, and for each item that registers it
// reads the item's tool tip and prints "registered <tool tip title>". It prints "ready" once the name is
// its own and runs until killed.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTimer>

#include <cstdio>

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// The title of an item's ToolTip property: (icon name, pixmaps a(iiay), title, description).
void printToolTip(const QString& service, const QString& path)
{
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("ToolTip");
    const QDBusMessage answer = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
    const QVariant value = answer.arguments().value(0).value<QDBusVariant>().variant();
    const QDBusArgument tip = value.value<QDBusArgument>();
    QString icon, title, description;
    tip.beginStructure();
    tip >> icon;
    tip.beginArray();
    while (!tip.atEnd()) {
        int width = 0, height = 0;
        QByteArray bytes;
        tip.beginStructure();
        tip >> width >> height >> bytes;
        tip.endStructure();
    }
    tip.endArray();
    tip >> title >> description;
    tip.endStructure();
    say(QStringLiteral("registered %1").arg(title));
}

class Watcher : public QDBusVirtualObject {
public:
    // Qt reads the watcher's properties through an introspected interface.
    QString introspect(const QString&) const override
    {
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Introspectable")) {
            connection.send(message.createReply(QStringLiteral("<node>%1</node>").arg(introspect(message.path()))));
            return true;
        }
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            const QString name = message.arguments().value(1).toString();
            QVariant value;
            if (name == QLatin1String("IsStatusNotifierHostRegistered"))
                value = true;
            else if (name == QLatin1String("ProtocolVersion"))
                value = 0;
            else
                value = QStringList();
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        connection.send(message.createReply());
        if (message.member() == QLatin1String("RegisterStatusNotifierItem")) {
            // The argument is the item's bus name (path /StatusNotifierItem) or its object path.
            const QString argument = message.arguments().value(0).toString();
            const bool isPath = argument.startsWith(QLatin1Char('/'));
            const QString service = isPath ? message.service() : argument;
            const QString path = isPath ? argument : QStringLiteral("/StatusNotifierItem");
            QTimer::singleShot(0, [service, path] { printToolTip(service, path); });
        }
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Watcher watcher;
    if (!bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &watcher) || !bus.registerService(kWatcher))
        return 1;
    say(QStringLiteral("ready"));
    return application.exec();
}
