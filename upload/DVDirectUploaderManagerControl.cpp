// DVDirectUploaderManager: the transfer window's pause, resume and delete of direct uploads. Each status
// change is one conditional change in the store, so an upload that ended meanwhile (2) keeps its end, and a
// folder record (4) is never touched.
#include "upload/DVDirectUploaderManager.h"

#include "cache/DVFileCacheManager.h"
#include "platform/Log.h"
#include "store/DVItemManager.h"
#include "upload/DVDirectUploader.h"

namespace {

const QString kStatus = QStringLiteral("status");

std::shared_ptr<DVManagedObjectContext> contextOnThisThread()
{
    DVItemManager* store = DVFileCacheManager::sharedInstance().itemManager();
    return store ? store->submanagedObjectContext() : nullptr;
}

// Changes the record's status where the stored one is still one of `from`, and the rest in `then`; saves.
bool changeStatus(const DVObjectID& id, qint64 status, const QList<qint64>& from,
                  const std::function<void(const std::shared_ptr<DVDirectUpload>&)>& then = {})
{
    const auto context = contextOnThisThread();
    const auto record = context ? context->objectWithIDAs<DVDirectUpload>(id) : nullptr;
    if (!record || !context->changeIntegerWhereStoredIn(record, kStatus, status, from))
        return false;
    if (then)
        then(record);
    DVError error;
    if (context->hasChanges() && !context->save(&error))
        Log::write(QStringLiteral("ERROR: the transfer window's change was not saved: %1").arg(error.description()));
    context->itemManager()->saveChanges();
    return true;
}

void queueDirectCheck()
{
    DVFileCacheManager::sharedInstance().uploadQueue().async(
        [] { DVDirectUploaderManager::sharedInstance().checkDirectUploadTask(); });
}

} // namespace

quint64 DVDirectUploaderManager::stopRunningDirectUpload(const DVObjectID& record)
{
    std::shared_ptr<DVDirectUploader> uploader;
    {
        std::lock_guard guard(mutex_);
        if (!uploadtask_ || uploadtask_->objectID() != record)
            return 0;
        uploadtask_.reset();
        uploader = currentUploader_;
    }
    if (!uploader)
        return 0;
    const quint64 part = uploader->indexUploadTimes();
    uploader->cancelUpload();
    return part;
}

bool DVDirectUploaderManager::pauseDirectUpload(const DVObjectID& id)
{
    const bool paused = changeStatus(id, 1, {0}, [&](const std::shared_ptr<DVDirectUpload>& record) {
        // The part in flight is sent again on resume; before the first part the stored index stays.
        if (const quint64 part = stopRunningDirectUpload(id); part >= 1)
            record->setUploadPartIndex(qint64(part) - 1);
    });
    if (paused)
        queueDirectCheck();
    return paused;
}

bool DVDirectUploaderManager::resumeDirectUpload(const DVObjectID& id)
{
    const bool resumed = changeStatus(id, 0, {1, 3});
    if (resumed)
        queueDirectCheck();
    return resumed;
}

bool DVDirectUploaderManager::deleteDirectUpload(const DVObjectID& id)
{
    const bool deleted = changeStatus(id, 3, {0, 1}, [&](const std::shared_ptr<DVDirectUpload>&) { stopRunningDirectUpload(id); });
    if (deleted)
        queueDirectCheck();
    return deleted;
}

void DVDirectUploaderManager::pauseAllDirectUploads()
{
    const auto context = contextOnThisThread();
    if (!context)
        return;
    for (const auto& record : context->fetch<DVDirectUpload>(DVFetchRequest(QStringLiteral("DVDirectUpload")).where(kStatus, 0)))
        changeStatus(record->objectID(), 1, {0}, [&](const std::shared_ptr<DVDirectUpload>&) { stopRunningDirectUpload(record->objectID()); });
}

void DVDirectUploaderManager::startAllDirectUploads()
{
    const auto context = contextOnThisThread();
    if (!context)
        return;
    for (const auto& record : context->fetch<DVDirectUpload>(DVFetchRequest(QStringLiteral("DVDirectUpload")).where(kStatus, 1)))
        changeStatus(record->objectID(), 0, {1});
    queueDirectCheck();
}
