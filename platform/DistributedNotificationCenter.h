#pragma once
// Notifications between the system's programs, by name, as D-Bus signals on the session bus: every
// program posts and observes on one interface, with the notification name as the signal's argument.
// Observers are called on the main thread.
#include <QObject>
#include <QString>
#include <functional>
#include <mutex>

class DistributedNotificationCenter : public QObject {
    Q_OBJECT
public:
    // The one center of the process; it lives as long as the process (it needs the application object).
    static DistributedNotificationCenter& defaultCenter();

    // Sends the notification to every observing process (this one included); callable from any thread.
    // Answers false when the bus could not be reached.
    bool post(const QString& name);
    // Calls the handler on the main thread each time the notification arrives. The connection lives as
    // long as the receiver does (pass the observing object; nullptr keeps it for the whole process);
    // answers false when the bus could not be reached.
    bool observe(const QString& name, QObject* receiver, std::function<void()> handler);

signals:
    // Every notification of the system that arrives, by name (on the main thread).
    void notificationReceived(const QString& name);

private:
    DistributedNotificationCenter();
    bool ensureConnected();
    Q_SLOT void onSignal(const QString& name);
    std::mutex connectMutex_;
    bool connected_ = false;
};
