/*
 * Sends each posting through one Qt signal to all observers; the lambda made for each observer
 * compares the name and calls its handler on a match.
 */
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never deleted, so it can still be used while static objects are destroyed at exit.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

void NotificationCenter::postNotificationName(const QString& name, const QVariantMap& userInfo)
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    emit notificationPosted(name, userInfo);
}

QMetaObject::Connection NotificationCenter::addObserver(const QString& name, QObject* receiver, Handler handler)
{
    QObject* context = receiver ? receiver : this;
    // Qt ends the connection when the context object is destroyed, so no handler runs for a
    // receiver that is gone.
    return connect(this, &NotificationCenter::notificationPosted, context,
                   [name, handler = std::move(handler)](const QString& posted, const QVariantMap& userInfo) {
                       if (posted == name)
                           handler(userInfo);
                   }, Qt::DirectConnection);
}
