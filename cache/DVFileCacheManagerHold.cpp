// DVFileCacheManager: holding the upload steps off while the volume changes an item in upload.
#include "cache/DVFileCacheManager.h"

#include "cache/DVUploadEngine.h"
#include "platform/Log.h"
#include "store/FileSystem/DVFileUpload.h"

#include <algorithm>

namespace {

// How long a change waits for the step in flight to end before it goes on regardless: only a hung queue
// (its thread stopping at quit) takes that long.
constexpr std::chrono::seconds kHoldWait(120);

struct HoldState {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
};

} // namespace

bool DVFileCacheManager::isRunning(const DVObjectID& record) const
{
    std::lock_guard lock(mutex_);
    return std::any_of(uploadArray_.begin(), uploadArray_.end(),
                       [&record](const std::shared_ptr<DVFileUpload>& held) { return held->objectID() == record; });
}

void DVFileCacheManager::withUploadsHeld(const DVObjectID& record, bool stopIt, const std::function<void()>& change)
{
    if (stopIt && !record.isNull())
        stopRunningUpload(record);
    if (uploadQueue_->isCurrent()) {
        change();
        return;
    }
    const auto state = std::make_shared<HoldState>();
    uploadQueue_->async([state] {
        std::unique_lock lock(state->mutex);
        state->entered = true;
        state->changed.notify_all();
        state->changed.wait(lock, [&] { return state->released; });
    });
    {
        std::unique_lock lock(state->mutex);
        if (!state->changed.wait_for(lock, kHoldWait, [&] { return state->entered; }))
            Log::write(QStringLiteral("WARRING: the upload queue did not pause for a change of an item in upload"));
    }
    change();
    std::lock_guard lock(state->mutex);
    state->released = true;
    state->changed.notify_all();
}
