#include "store/DVAlertSink.h"

#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/RunningApplication.h"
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
        alert.beginModal([closed = std::move(closed)](const AlertResponse&) {
            if (closed)
                closed();
        });
    }

    void terminate() override
    {
        Log::write(QStringLiteral("NOTE: the disk service is asked to quit"));
        // The request waits for the owner's answer: off the main thread, so that an owner that is this
        // very process can answer it from its main loop.
        Dispatch::globalAsync([] {
            if (!RunningApplication::terminate(DVDiskServiceBusName))
                Log::write(QStringLiteral("WARRING: the disk service did not take the quit request"));
        });
    }
};

std::mutex sinkMutex;

std::shared_ptr<DVAlertSink>& installedSink()
{
    static std::shared_ptr<DVAlertSink> sink = std::make_shared<StandardAlertSink>();
    return sink;
}

} // namespace

DVAlertSink::~DVAlertSink() = default;

void DVAlertSink::install(std::shared_ptr<DVAlertSink> sink)
{
    std::lock_guard lock(sinkMutex);
    installedSink() = sink ? std::move(sink) : std::make_shared<StandardAlertSink>();
}

std::shared_ptr<DVAlertSink> DVAlertSink::current()
{
    std::lock_guard lock(sinkMutex);
    return installedSink();
}
