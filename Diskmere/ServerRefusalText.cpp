/*
 * Picks the action's own text by code, the first matching test winning, and leaves the rest to the
 * error catalogue.
 */
#include "Diskmere/ServerRefusalText.h"

#include "session/ErrorMessage.h"

#include <QVariantMap>

DVError ServerRefusalText::shownFor(const DVError& serverError, const QString& name) const
{
    const QVariantMap info = serverError.userInfo();
    const qint64 code = serverError.code();
    if (code == 403155)
        return outbox();
    if (code == 403171)
        return userFrozen();
    if (code == 403172)
        return docFrozen();
    // A lock code without "lockUser" cannot name a holder, so it goes on to the later tests.
    if (code == lockCode && info.contains(QStringLiteral("lockUser")))
        return locked(name, info.value(QStringLiteral("lockUser")).toString());
    if (code == 403179)
        return userNotAuthenticated();
    if (code == 403180)
        return docNotAuthenticated();
    // The pointer is tested before the call because it may be null.
    if (code == 403182 && typeForbidden)
        return typeForbidden(name);
    return ErrorMessage::errorForErrorList(serverError);
}
