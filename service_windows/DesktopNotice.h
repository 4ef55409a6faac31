#pragma once
// A desktop notice through the session bus's notification service (org.freedesktop.Notifications) with
// a default action: clicking it runs the action on the main thread. Without a notification service the
// notice is logged and nothing else happens. Main thread only.
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

class DesktopNotice : public QObject {
    Q_OBJECT
public:
    static DesktopNotice& shared();
    // Sends the notice; onActivate runs when the user clicks it (its default action).
    void show(const QString& title, const QString& body, std::function<void()> onActivate);

private slots:
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);

private:
    DesktopNotice();
    QHash<uint, std::function<void()>> actions_;
    bool listening_ = false;
};
