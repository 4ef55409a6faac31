#pragma once
// Owns org.freedesktop.Notifications on the test's session bus: keeps each notice it is sent and can
// click one (its default action), as a desktop's notification service would.
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class NotificationServiceOwner : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        uint id;
        QString summary;
        QString body;
        QStringList actions;
    };

    // False when the name could not be taken.
    bool start()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
            && bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~NotificationServiceOwner() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }
    void click(uint id) { emit ActionInvoked(id, QStringLiteral("default")); }

    QList<Notice> notices;

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        (void)appName;
        (void)replacesId;
        (void)icon;
        (void)hints;
        (void)timeout;
        notices << Notice{uint(notices.size() + 1), summary, body, actions};
        return notices.last().id;
    }

signals:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);
};
