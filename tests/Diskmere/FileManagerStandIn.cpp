// A stand-in for the file manager on the test's private session bus: it owns org.freedesktop.FileManager1
// and publishes the folders of its "windows" as the property OpenWindowsWithLocations, in the order given
// on the command line (each argument "<window>=<uri>|<uri>..."), not sorted. With --no-property it owns
// the name but answers the property with an error, as a file manager that does not publish it. It prints
// "ready" once the name is its own and runs until it is killed.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QList>
#include <QPair>
#include <QStringList>

#include <cstdio>

namespace {

using Windows = QList<QPair<QString, QStringList>>;

class FileManagerObject : public QDBusVirtualObject {
public:
    FileManagerObject(Windows windows, bool publishes) : windows_(std::move(windows)), publishes_(publishes) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const bool asksForWindows = message.interface() == QLatin1String("org.freedesktop.DBus.Properties")
                                    && message.member() == QLatin1String("Get")
                                    && message.arguments().value(1).toString() == QLatin1String("OpenWindowsWithLocations");
        if (!asksForWindows || !publishes_) {
            connection.send(message.createErrorReply(QDBusError::UnknownProperty, QStringLiteral("no such property")));
            return true;
        }
        QDBusArgument map;
        map.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QStringList>());
        for (const auto& [window, locations] : windows_) {
            map.beginMapEntry();
            map << window << locations;
            map.endMapEntry();
        }
        map.endMap();
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(map)))));
        return true;
    }

private:
    Windows windows_;
    bool publishes_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    bool publishes = true;
    Windows windows;
    for (const QString& argument : application.arguments().mid(1)) {
        if (argument == QLatin1String("--no-property")) {
            publishes = false;
            continue;
        }
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        windows << qMakePair(argument.left(equals), argument.mid(equals + 1).split(QLatin1Char('|'), Qt::SkipEmptyParts));
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    FileManagerObject object(windows, publishes);
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &object)
        || !bus.registerService(QStringLiteral("org.freedesktop.FileManager1"))) {
        std::fprintf(stderr, "the file manager's name cannot be taken\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}
