#include "upload/DVDirectUploaderManager.h"

#include "cache/DVFileCacheManager.h"
#include "platform/Log.h"
#include "store/DVItemManager.h"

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

std::shared_ptr<void> DVDirectUploaderManager::currentUploader() const
{
    std::lock_guard guard(mutex_);
    return currentUploader_;
}

void DVDirectUploaderManager::setCurrentUploader(std::shared_ptr<void> uploader)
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
    if (!context || uploadtask())
        return nullptr;
    for (const auto& record : context->fetch<DVDirectUpload>(DVFetchRequest(QStringLiteral("DVDirectUpload")).where(QStringLiteral("status"), 0))) {
        if (!isAwaitingAnswer(record->objectID()))
            return record;
    }
    return nullptr;
}

void DVDirectUploaderManager::checkDirectUploadTask()
{
    DVItemManager* manager = DVFileCacheManager::sharedInstance().itemManager();
    const auto next = nextDirectUpload(manager ? manager->submanagedObjectContext() : nullptr);
    if (next)
        Log::write(QStringLiteral("NOTE: a direct upload waits for the direct-upload driver: %1").arg(next->backupPath()));
}
