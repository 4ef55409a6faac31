/*
 * Tracks which direct upload is running and starts the next one when there is none.
 * checkDirectUploadTask gets a record from nextDirectUpload, sets the marker, builds a driver and
 * starts it within the same call. The marker, the driver and the set of records awaiting an answer
 * are shared between threads, so their accessors lock mutex_. A marker left set holds up the
 * queue, because nothing is picked until it is cleared.
 */
#include "upload/DVDirectUploaderManager.h"

#include "cache/DVFileCacheManager.h"
#include "platform/Log.h"
#include "store/DVItemManager.h"
#include "upload/DVDirectUploader.h"
#include "upload/DVUploadWindows.h"

namespace {
// Records looked at per check: a few that cannot start yet never hide the rest for long.
constexpr int kFetchedAtOnce = 5;
} // namespace

DVDirectUploaderManager& DVDirectUploaderManager::sharedInstance()
{
    static DVDirectUploaderManager manager;
    return manager;
}

std::shared_ptr<DVDirectUpload> DVDirectUploaderManager::uploadtask() const
{
    std::lock_guard guard(mutex_);
    return uploadtask_;
}

void DVDirectUploaderManager::setUploadtask(std::shared_ptr<DVDirectUpload> record)
{
    std::lock_guard guard(mutex_);
    uploadtask_ = std::move(record);
}

std::shared_ptr<DVDirectUploader> DVDirectUploaderManager::currentUploader() const
{
    std::lock_guard guard(mutex_);
    return currentUploader_;
}

void DVDirectUploaderManager::setCurrentUploader(std::shared_ptr<DVDirectUploader> uploader)
{
    std::lock_guard guard(mutex_);
    currentUploader_ = std::move(uploader);
}

void DVDirectUploaderManager::setAwaitingAnswer(const DVObjectID& record, bool awaiting)
{
    std::lock_guard guard(mutex_);
    if (awaiting)
        awaitingAnswer_.insert(record);
    else
        awaitingAnswer_.remove(record);
}

bool DVDirectUploaderManager::isAwaitingAnswer(const DVObjectID& record) const
{
    std::lock_guard guard(mutex_);
    return awaitingAnswer_.contains(record);
}

std::shared_ptr<DVDirectUpload> DVDirectUploaderManager::nextDirectUpload(const std::shared_ptr<DVManagedObjectContext>& context) const
{
    // uploadtask() locks mutex_, which is not recursive, so this method must not be called with
    // the lock held.
    if (!context || uploadtask())
        return nullptr;
    std::shared_ptr<DVDirectUpload> next;
    context->performBlockAndWait([&] {
        DVFetchRequest request(QStringLiteral("DVDirectUpload"));
        request.where(QStringLiteral("status"), 0).setFetchLimit(kFetchedAtOnce);
        for (const auto& record : context->fetch<DVDirectUpload>(request)) {
            // Another context may have paused or cancelled it since the fetch.
            context->refreshObject(record, true);
            if (record->status() != 0)
                continue;
            if (isAwaitingAnswer(record->objectID())) {
                Log::write(QStringLiteral("NOTE: a direct upload waits for its name-clash answer: %1").arg(record->backupPath()));
                continue;
            }
            next = record;
            // Leaves only the block; the method then returns next, which the block captured by
            // reference. The first record that passes both tests wins.
            return;
        }
    });
    return next;
}

void DVDirectUploaderManager::checkDirectUploadTask()
{
    DVItemManager* manager = DVFileCacheManager::sharedInstance().itemManager();
    const auto next = nextDirectUpload(manager ? manager->submanagedObjectContext() : nullptr);
    if (!next)
        return;
    // Set before the driver starts, so that a start that fails at once finds the marker and can
    // release it.
    setUploadtask(next);
    DVUploadWindows::current()->refreshUploadingCell1();
    const auto uploader = DVDirectUploader::initWitDirecthUploadFile(next);
    // Also needed before the start: releaseRunningMarker compares this driver with itself to tell
    // whether it still owns the marker, and a pause or delete cancels the driver stored here.
    setCurrentUploader(uploader);
    uploader->startUploadWithDVDirectUpload(next);
}
