/*
 * Keeps one process-wide badge sink behind a mutex, starting with one that only logs. A caller
 * takes current() and pushes badges through the returned pointer after the lock is released, so a
 * slow push does not hold up install().
 */
#include "store/DVBadgeSink.h"

#include "platform/Log.h"

#include <mutex>

namespace {

// Stands in until the disk service's controller is there: no badge reaches the file manager.
class DroppingBadgeSink final : public DVBadgeSink {
public:
    void tellFinderSyncTheFileBadge(const QString& displayPath) override
    {
        Log::write(QStringLiteral("NOTE: no badge service; the badge of %1 is dropped").arg(displayPath));
    }
    void tellFinderSyncTheFileBadgeWithBadge(const QString& displayPath, const QString& badge) override
    {
        Log::write(QStringLiteral("NOTE: no badge service; the badge %1 of %2 is dropped").arg(badge, displayPath));
    }
    void removeTheLockBadge(const QString& displayPath) override
    {
        Log::write(QStringLiteral("NOTE: no badge service; the lock badge of %1 stays").arg(displayPath));
    }
};

std::mutex sinkMutex;

std::shared_ptr<DVBadgeSink>& installedSink()
{
    static std::shared_ptr<DVBadgeSink> sink = std::make_shared<DroppingBadgeSink>();
    return sink;
}

} // namespace

DVBadgeSink::~DVBadgeSink() = default;

void DVBadgeSink::install(std::shared_ptr<DVBadgeSink> sink)
{
    std::lock_guard lock(sinkMutex);
    // A null argument puts a fresh logging sink in place, so current() does not answer null.
    // Callers still holding the former sink keep it alive.
    installedSink() = sink ? std::move(sink) : std::make_shared<DroppingBadgeSink>();
}

std::shared_ptr<DVBadgeSink> DVBadgeSink::current()
{
    std::lock_guard lock(sinkMutex);
    return installedSink();
}
