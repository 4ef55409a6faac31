#pragma once
// The process's own notification centre: a name and a user-information map, delivered synchronously on
// the main thread to every observer of that name. It never leaves the process (the centre between
// programs is DistributedNotificationCenter); windows and their controls talk through it.
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QVariantMap& userInfo)>;

    // The one centre of the process, made on first use (on the main thread).
    static NotificationCenter& defaultCenter();

    // Calls every observer of the name, in the order they were added, before returning. Main thread only.
    void postNotificationName(const QString& name, const QVariantMap& userInfo = {});
    // Calls the handler for each posting of the name as long as the receiver lives (nullptr: for the
    // whole process). The returned connection ends the observation early when disconnected.
    QMetaObject::Connection addObserver(const QString& name, QObject* receiver, Handler handler);

signals:
    // Every posting, by name, with its user information.
    void notificationPosted(const QString& name, const QVariantMap& userInfo);

private:
    NotificationCenter() = default;
};
