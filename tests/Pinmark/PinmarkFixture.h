#pragma once
// What the extension's tests share: a recording stand-in for the file manager's side, a server on
// "test_socket" that speaks the disk service's framing and hands over exactly the bytes a case names,
// and a wait that turns the GLib main context the extension answers on.
#include "Pinmark/FinderSync.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The file manager as the extension sees it: the selection is set by the test, and every item that is
// to be drawn again is recorded.
class RecordingController : public FinderSyncController {
public:
    void setBadgeChanged(const std::string& path) override;
    std::vector<std::string> selectedItemPaths() const override;
    void select(std::vector<std::string> paths);
    std::vector<std::string> redrawn() const;
    size_t redrawCount(const std::string& path) const;
    void clearRedrawn();
    // Called for each item to draw again (on the main context), as the file manager then asks for it.
    std::function<void(const std::string& path)> onRedraw;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> selection_;
    std::vector<std::string> redrawn_;
};

// A stand-in for the disk service's socket: records every message the extension sends (JSON objects,
// each followed by "\r\n") and writes what the test asks for, in the pieces it names.
class FramingServer {
public:
    FramingServer();
    ~FramingServer();
    bool listening() const { return listenFd_ >= 0; }
    int connections() const { return connections_; }
    // Writes the bytes to the latest connection, in one write.
    bool send(const QByteArray& bytes);
    QList<QVariantMap> received() const;
    // Waits until the extension sent at least that many messages.
    bool waitForReceived(qsizetype count, int timeoutMs = 5000) const;
    void close();

private:
    void acceptLoop();
    void readLoop(int fd);

    int listenFd_ = -1;
    std::atomic<int> connections_{0};
    std::atomic<int> latestFd_{-1};
    std::thread acceptor_;
    std::vector<std::thread> readers_;
    std::vector<int> fds_;
    mutable std::mutex mutex_;
    QByteArray pending_;
    QList<QVariantMap> received_;
};

// Records the system's notifications on the bus, with the shared path as it was when each arrived.
class NotificationRecorder {
public:
    NotificationRecorder();
    ~NotificationRecorder();
    std::vector<std::pair<std::string, std::string>> posted; // name, shared path

private:
    GDBusConnection* bus_ = nullptr;
    unsigned subscription_ = 0;
};

namespace PinmarkTest {

// The value in the shared settings file, read by QSettings.
QString sharedValue(const QString& key);

// Turns the default GLib main context (and so the extension's replies) until the condition holds.
// The limit only guards against a hang: a wait that succeeds costs nothing, and a loaded machine is slow.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 60000);
// Turns it for the given time.
void turnFor(int milliseconds);
// Sets "PinmarkEnabled" in the shared settings file, as the disk service does at its start.
void setEnabled(bool enabled);
// A full path below the mount path.
std::string volumePath(const QString& relative);
std::string homePath(const QString& relative);
// An extension message: the object as JSON followed by "\r\n".
QByteArray message(const QVariantMap& object);
QByteArray iconMessage(const std::string& path, const QString& badge);

} // namespace PinmarkTest
