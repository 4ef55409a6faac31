/*
 * Keeps one process-wide sink behind a mutex and holds the standard one, which builds alerts with
 * DVAlert. install swaps the shared pointer and current hands out a copy, so a sink replaced while
 * a caller still uses it lives until that caller lets go. The lock covers only the pointer, never
 * a call into a sink.
 */
#include "cache/DVAlertSink.h"

#include "platform/Log.h"
#include "session/DVAlert.h"
#include "session/SessionEnding.h"

#include <mutex>

namespace {

// The standard alert, shown each time; the end of the service through its bus name.
class StandardAlertSink final : public DVAlertSink {
public:
    void showDVAlertWithShowsSuppressionButton(bool showsSuppressionButton, const QString& actionName,
                                               const DVError& error, std::function<void()> closed) override
    {
        Log::write(QStringLiteral("NOTE: %1 alert: %2").arg(actionName, error.debugDescription()));
        const Alert alert = DVAlert::defaultDVAlertWithShowsSuppressionButton(showsSuppressionButton, error);
        // The callback owns closed, because the alert may outlast this call; the response is not
        // looked at. Calling an empty std::function would throw, hence the test.
        alert.beginModal([closed = std::move(closed)](const AlertResponse&) {
            if (closed)
                closed();
        });
    }

    void terminate() override
    {
        Log::write(QStringLiteral("NOTE: the disk service is asked to quit"));
        SessionEnding::askDiskServiceToQuit();
    }
};

std::mutex sinkMutex;

std::shared_ptr<DVAlertSink>& installedSink()
{
    // Made on first use, so no start-up order between source files matters.
    static std::shared_ptr<DVAlertSink> sink = std::make_shared<StandardAlertSink>();
    return sink;
}

} // namespace

DVAlertSink::~DVAlertSink() = default;

// The base class's version, which StandardAlertSink inherits; the log line names the action and
// the error but leaves out the URL.
void DVAlertSink::showAuthenticateAlertWithShowsSuppressionButton(bool showsSuppressionButton, const QString& actionName,
                                                                  const QUrl& url, const DVError& error,
                                                                  std::function<void()> closed)
{
    Log::write(QStringLiteral("NOTE: %1 authentication alert: %2").arg(actionName, error.debugDescription()));
    const Alert alert = DVAlert::authenticateAlertWithURL(url, showsSuppressionButton, error);
    alert.beginModal([closed = std::move(closed)](const AlertResponse&) {
        if (closed)
            closed();
    });
}

void DVAlertSink::install(std::shared_ptr<DVAlertSink> sink)
{
    std::lock_guard lock(sinkMutex);
    // A null pointer is never stored, so callers of current() need no test.
    installedSink() = sink ? std::move(sink) : std::make_shared<StandardAlertSink>();
}

std::shared_ptr<DVAlertSink> DVAlertSink::current()
{
    std::lock_guard lock(sinkMutex);
    return installedSink();
}
