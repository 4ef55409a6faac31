#pragma once
// Where the cache shows its error alerts and asks the disk service to end. The coordinator, which owns
// the throttled alerts of the whole disk service, installs itself here at start-up. Until then the
// standard alert is shown through the alert presenter as it is (the cache's alerts carry no suppression
// box, so nothing is lost but the throttling), and the end of the service is asked of the running disk
// service over the session bus.
//
// Every call may come from any thread and returns at once; alerts are shown on the main thread.
#include "session/DVError.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class DVAlertSink {
public:
    virtual ~DVAlertSink();

    // Shows the standard alert built from the error, with or without the suppression box, under the
    // action name ("DVDownload" for the cache). closed (may be empty) runs on the main thread once the
    // alert is gone (also when it was suppressed and never shown).
    virtual void showDVAlertWithShowsSuppressionButton(bool showsSuppressionButton, const QString& actionName,
                                                       const DVError& error, std::function<void()> closed = {}) = 0;
    // The real-name-authentication alert: the standard alert with a link line that opens the server's
    // authentication page at the URL. The URL carries the session, so no sink writes it into the log. The
    // standard sink shows it every time.
    virtual void showAuthenticateAlertWithShowsSuppressionButton(bool showsSuppressionButton, const QString& actionName,
                                                                 const QUrl& url, const DVError& error,
                                                                 std::function<void()> closed = {});
    // The application's terminate request: the disk service quits through its normal quit path.
    virtual void terminate() = 0;

    // Installs the sink every later call goes to; nullptr puts back the standard one.
    static void install(std::shared_ptr<DVAlertSink> sink);
    static std::shared_ptr<DVAlertSink> current();
};
