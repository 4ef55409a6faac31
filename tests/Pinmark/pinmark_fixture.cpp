#include "tests/Pinmark/PinmarkFixture.h"

#include "Pinmark/PinmarkPlaces.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QFile>
#include <QThread>
#include <gio/gio.h>

#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

void RecordingController::setBadgeChanged(const std::string& path)
{
    {
        std::lock_guard lock(mutex_);
        redrawn_.push_back(path);
    }
    if (onRedraw)
        onRedraw(path);
}

std::vector<std::string> RecordingController::selectedItemPaths() const
{
    std::lock_guard lock(mutex_);
    return selection_;
}

void RecordingController::select(std::vector<std::string> paths)
{
    std::lock_guard lock(mutex_);
    selection_ = std::move(paths);
}

std::vector<std::string> RecordingController::redrawn() const
{
    std::lock_guard lock(mutex_);
    return redrawn_;
}

size_t RecordingController::redrawCount(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    return size_t(std::count(redrawn_.begin(), redrawn_.end(), path));
}

void RecordingController::clearRedrawn()
{
    std::lock_guard lock(mutex_);
    redrawn_.clear();
}

FramingServer::FramingServer()
{
    const std::string path = PinmarkPlaces::socketPath();
    QDir().mkpath(QString::fromStdString(PinmarkPlaces::runtimeDirectory()));
    ::unlink(path.c_str());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    listenFd_ = fd;
    acceptor_ = std::thread([this] { acceptLoop(); });
}

FramingServer::~FramingServer() { close(); }

void FramingServer::close()
{
    if (listenFd_ < 0)
        return;
    ::shutdown(listenFd_, SHUT_RDWR);
    acceptor_.join();
    ::close(listenFd_);
    listenFd_ = -1;
    {
        std::lock_guard lock(mutex_);
        for (const int fd : fds_)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& reader : readers_)
        reader.join();
    for (const int fd : fds_)
        ::close(fd);
    fds_.clear();
    readers_.clear();
    ::unlink(PinmarkPlaces::socketPath().c_str());
}

void FramingServer::acceptLoop()
{
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        std::lock_guard lock(mutex_);
        fds_.push_back(fd);
        latestFd_ = fd;
        ++connections_;
        readers_.emplace_back([this, fd] { readLoop(fd); });
    }
}

void FramingServer::readLoop(int fd)
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return;
        std::lock_guard lock(mutex_);
        pending_.append(buffer, got);
        for (qsizetype end = pending_.indexOf("\r\n"); end >= 0; end = pending_.indexOf("\r\n")) {
            received_ << QJsonDocument::fromJson(pending_.left(end)).object().toVariantMap();
            pending_.remove(0, end + 2);
        }
    }
}

bool FramingServer::send(const QByteArray& bytes)
{
    const int fd = latestFd_;
    return fd >= 0 && ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

QList<QVariantMap> FramingServer::received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

bool FramingServer::waitForReceived(qsizetype count, int timeoutMs) const
{
    return PinmarkTest::waitUntil([&] { return received().size() >= count; }, timeoutMs);
}

NotificationRecorder::NotificationRecorder()
{
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    g_dbus_connection_set_exit_on_close(bus_, FALSE);
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_, nullptr, "com.valcrest.dorvane.Notifications", "Posted", "/com/valcrest/dorvane/Notifications", nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters, gpointer self) {
            const char* name = nullptr;
            g_variant_get(parameters, "(&s)", &name);
            static_cast<NotificationRecorder*>(self)->posted.emplace_back(
                name, PinmarkTest::sharedValue(QStringLiteral("ocdispalyPath")).toStdString());
        },
        this, nullptr);
}

NotificationRecorder::~NotificationRecorder()
{
    g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
}

namespace PinmarkTest {

QString sharedValue(const QString& key)
{
    // QSettings keeps a file it read in a cache of the process and reads it again only when its size or
    // time (in milliseconds) changed, which two quick writes of the same length need not do: a copy under a
    // name of its own is read afresh.
    const QString settings = QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("dorvane"),
                                       QStringLiteral("group.dorvane")).fileName();
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("shared.ini"));
    if (!QFile::copy(settings, copy))
        return {};
    return QSettings(copy, QSettings::IniFormat).value(key).toString();
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        QThread::msleep(2);
    }
    return true;
}

void turnFor(int milliseconds)
{
    waitUntil([] { return false; }, milliseconds);
}

void setEnabled(bool enabled)
{
    QSettings shared(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("dorvane"), QStringLiteral("group.dorvane"));
    shared.setValue(QStringLiteral("PinmarkEnabled"), enabled);
    shared.sync();
}

std::string volumePath(const QString& relative)
{
    return PinmarkPlaces::mountPath() + "/" + relative.toStdString();
}

std::string homePath(const QString& relative)
{
    return PinmarkPlaces::home() + "/" + relative.toStdString();
}

QByteArray message(const QVariantMap& object)
{
    return QJsonDocument(QJsonObject::fromVariantMap(object)).toJson(QJsonDocument::Indented) + "\r\n";
}

QByteArray iconMessage(const std::string& path, const QString& badge)
{
    return message({{QStringLiteral("method"), QStringLiteral("Icon")},
                    {QStringLiteral("path"), QString::fromStdString(path)},
                    {QStringLiteral("param"), badge}});
}

} // namespace PinmarkTest
