#pragma once
// What a failed reply that may end the session does: while the disk service runs (some process owns its
// bus name "com.valcrest.Diskmere"), the error is shown with the standard alert, and when the alert has
// closed and the error's code is one of the given session-ending codes, the disk service is asked to quit
// through its Quit method. Inside Diskmere the owner is the process itself: the request comes back to its
// own Quit handler on the main loop, the one normal quit path. When the disk service does not run,
// nothing is shown and nothing ends.
#include "session/DVError.h"

#include <QList>
#include <QString>
#include <functional>

inline const QString DVDiskServiceBusName = QStringLiteral("com.valcrest.Diskmere");

namespace SessionEnding {

// The codes of the user-information request and the listing: the token is invalid, the account was
// signed in elsewhere, disabled or deleted.
QList<qint64> sessionEndingCodes();
// The library list also ends the session on 401004.
QList<qint64> entryListSessionEndingCodes();

// Runs the procedure for an error already mapped with ErrorMessage::errorForErrorList. Returns at once:
// the alert is queued on the main queue. beforeTerminate (may be empty) runs on the main thread after the
// alert, only when the session ends, before the disk service is asked to quit. Answers whether the disk
// service was found running (so an alert was queued).
bool handleMappedError(const DVError& mapped, const QList<qint64>& endingCodes, std::function<void()> beforeTerminate = {});

// Asks the running disk service to quit through its Quit method; returns at once. The request waits for
// the owner's answer off the main thread, so that an owner that is this very process can answer it from
// its main loop.
void askDiskServiceToQuit();

} // namespace SessionEnding
