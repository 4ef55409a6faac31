/*
 * Asks the session bus for one property of the file manager and turns the answer into a flat list
 * of local folder paths. openFolderPaths makes a blocking call and unwraps the reply,
 * folderPathsOf walks the windows in it, and folderPath converts each location. Failures along the
 * way give an empty list, so a caller cannot tell them from a file manager with no folder open.
 */
#include "platform/FileManagerWindows.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QUrl>

namespace FileManagerWindows {
namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kObjectPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString kProperty = QStringLiteral("OpenWindowsWithLocations");

// The path of a file:// location, ending in "/"; empty for any other location.
QString folderPath(const QString& uri)
{
    const QUrl url(uri);
    if (!url.isLocalFile())
        return {};
    QString path = url.toLocalFile();
    if (path.isEmpty())
        return {};
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

// Reads the a{sas} entry by entry: a map type would sort the windows and lose the file manager's order.
QStringList folderPathsOf(const QDBusArgument& windows)
{
    QStringList paths;
    // The type is checked before reading, because the extraction below relies on this exact
    // layout.
    if (windows.currentType() != QDBusArgument::MapType || windows.currentSignature() != QLatin1String("a{sas}"))
        return paths;
    windows.beginMap();
    while (!windows.atEnd()) {
        QString window;
        QStringList locations;
        windows.beginMapEntry();
        windows >> window >> locations;
        windows.endMapEntry();
        // Locations are added window by window without removing duplicates, so a folder open in
        // two windows is listed twice.
        for (const QString& location : locations) {
            const QString path = folderPath(location);
            if (!path.isEmpty())
                paths << path;
        }
    }
    windows.endMap();
    return paths;
}

} // namespace

QStringList openFolderPaths(int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return {};
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kService << kProperty;
    // Without this, the bus could launch a file manager merely to answer the question.
    get.setAutoStartService(false);
    const QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs);
    // A time-out or an absent service arrives as an error message rather than a reply, and ends
    // here.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Get wraps the property's value in a D-Bus variant, which has to be opened first. A compound
    // value such as this map then remains a QDBusArgument still to be read.
    const QVariant value = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
    if (!value.canConvert<QDBusArgument>())
        return {};
    return folderPathsOf(qvariant_cast<QDBusArgument>(value));
}

} // namespace FileManagerWindows
