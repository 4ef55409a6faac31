#pragma once
// Server refusals the disk-service tests inject into the local server.
#include "docserver/Fault.h"
#include "tests/support/TestSupport.h"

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

// The next call of the target answers normally, but only after the delay: an upload step held that long
// keeps its upload running (the item in transfer) while a test looks.
inline Fault delayFault(const QString& target, int delayMs)
{
    Fault fault;
    fault.target = target;
    fault.kind = Fault::Kind::Delay;
    fault.delayMs = delayMs;
    fault.times = 1;
    return fault;
}

// Every download of the document's content fails until the faults are cleared: an upload of a file not
// read whole cannot fetch its missing blocks first, and waits with its record as the close left it.
inline Fault downloadsFailFault(const QString& docid)
{
    Fault fault;
    fault.target = QStringLiteral("object");
    fault.docid = docid;
    fault.kind = Fault::Kind::Error;
    fault.times = 0;
    return fault;
}

// How many times so far the disk service's log said that an upload could not fetch the blocks it needs
// first and waits: a test holding an upload back waits for one more before it goes on.
inline qsizetype uploadsHeldBack()
{
    return TestSupport::logLines().filter(QStringLiteral("could not be fetched; the upload waits")).size();
}
