// A stand-in for the file manager on the test's private session bus: it owns org.freedesktop.FileManager1
// and prints each ShowItems and ShowFolders call as one line "<method> <uri> ..." on standard output,
// answering each with an empty reply. It prints "ready" once the name is its own and runs until killed.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>

#include <cstdio>

namespace {

class RecordingFileManager : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString line = message.member() + QLatin1Char(' ') + message.arguments().value(0).toStringList().join(QLatin1Char(' '));
        std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
        connection.send(message.createReply());
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    RecordingFileManager manager;
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager)
        || !bus.registerService(QStringLiteral("org.freedesktop.FileManager1")))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}
