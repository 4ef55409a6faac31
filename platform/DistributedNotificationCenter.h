#pragma once
// Notifications between the system's programs, by name, as D-Bus signals on the session bus: every
// program posts and observes on one interface, with the notification name as the signal's argument.
// Observers are called on the main thread.
#include <QObject>
#include <QString>
#include <functional>

class DistributedNotificationCenter : public QObject {
    Q_OBJECT
public:
    static DistributedNotificationCenter& defaultCenter();

    // Sends the notification to every observing process (this one included).
    bool post(const QString& name);
    // Calls the handler each time the notification arrives. The connection lives as long as the
    // receiver does (pass the observing object); answers false when the bus could not be reached.
    bool observe(const QString& name, QObject* receiver, std::function<void()> handler);

signals:
    void notificationReceived(const QString& name);

private:
    DistributedNotificationCenter();
    Q_SLOT void onSignal(const QString& name);
    bool connected_ = false;
};
