#pragma once
// Server refusals the disk-service tests inject into the local server.
#include "docserver/Fault.h"

#include <QString>

// The next call of the target ("service.method") answers the error code, once; causemsg (may be empty)
// is the reply's "causemsg".
inline Fault errorFault(const QString& target, qint64 code, const QString& causemsg = {})
{
    Fault fault;
    fault.target = target;
    fault.kind = Fault::Kind::Error;
    fault.errcode = code;
    fault.errmsg = QStringLiteral("injected %1").arg(code);
    fault.causemsg = causemsg;
    fault.times = 1;
    return fault;
}
