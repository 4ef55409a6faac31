/*
 * Shows an error to the user and, for certain codes, ends the session afterwards. Control passes
 * from the caller to the main queue, then to the alert's completion, and last to a background
 * queue that sends the quit request.
 */
#include "session/SessionEnding.h"

#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/RunningApplication.h"
#include "session/DVAlert.h"

namespace SessionEnding {

QList<qint64> sessionEndingCodes()
{
    return {401001, 401033, 401036, 404027};
}

QList<qint64> entryListSessionEndingCodes()
{
    return {401001, 401004, 401033, 401036, 404027};
}

bool handleMappedError(const DVError& mapped, const QList<qint64>& endingCodes, std::function<void()> beforeTerminate)
{
    if (!RunningApplication::isRunning(DVDiskServiceBusName))
        return false;
    // The caller's list decides: 401004 ends the session with the entry list's codes but only
    // shows the alert with the others.
    const bool ends = endingCodes.contains(mapped.code());
    // Everything is captured by value, because this function has returned long before the alert
    // closes.
    Dispatch::mainAsync([mapped, ends, beforeTerminate = std::move(beforeTerminate)] {
        const Alert alert = DVAlert::defaultDVAlertWithShowsSuppressionButton(false, mapped);
        alert.beginModal([ends, beforeTerminate, code = mapped.code()](const AlertResponse&) {
            if (!ends)
                return;
            if (beforeTerminate)
                beforeTerminate();
            Log::write(QStringLiteral("NOTE: the session has ended (code %1); the disk service is asked to quit")
                           .arg(code));
            askDiskServiceToQuit();
        });
    });
    return true;
}

void askDiskServiceToQuit()
{
    Dispatch::globalAsync([] {
        if (!RunningApplication::terminate(DVDiskServiceBusName))
            Log::write(QStringLiteral("WARRING: the disk service did not take the quit request"));
    });
}

} // namespace SessionEnding
