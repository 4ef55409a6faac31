#pragma once
// One REST call as the handlers see it: the method, the JSON body and, for signed-in calls, the caller.
#include "docserver/Account.h"

#include <QJsonObject>
#include <QString>

struct ApiCall {
    QString service;
    QString method;
    QJsonObject body;
    Account caller;     // signed-in calls only
    QString session;    // the session key of the caller's token (signed-in calls only)
    QString tokenid;    // as sent (signed-in calls only)
    QString remoteAddress;
    // Methods registered with a raw body (multipart uploads) get the body as sent, and body stays empty.
    QByteArray rawBody;
    QByteArray contentType;

    QString text(const char* key) const { return body.value(QLatin1String(key)).toString(); }
};
