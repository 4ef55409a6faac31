// DVFileCacheManager: the transfer window's pause, resume and delete of volume uploads. Each status change
// is one conditional change in the store, so an upload that ended meanwhile (2) is never set back to
// waiting or paused by a window that still showed it running.
#include "cache/DVFileCacheManager.h"

#include "cache/DVUploadEngine.h"
#include "platform/Log.h"
#include "store/DVBadgeSink.h"
#include "store/DVItemManager.h"
#include "store/FileSystem/DVFileUpload.h"
#include "store/FileSystem/DVItem.h"

#include <algorithm>

namespace {

const QString kStatus = QStringLiteral("status");

struct RecordInContext {
    DVItemManager* store = nullptr;
    std::shared_ptr<DVManagedObjectContext> context;
    std::shared_ptr<DVFileUpload> record;
};

RecordInContext recordOnThisThread(DVItemManager* store, const DVObjectID& id)
{
    RecordInContext found;
    found.store = store;
    found.context = store ? store->submanagedObjectContext() : nullptr;
    found.record = found.context ? found.context->objectWithIDAs<DVFileUpload>(id) : nullptr;
    return found;
}

void save(const RecordInContext& found)
{
    DVError error;
    if (found.context->hasChanges() && !found.context->save(&error))
        Log::write(QStringLiteral("ERROR: the transfer window's change was not saved: %1").arg(error.description()));
    found.store->saveChanges();
}

void queueUploadCheck()
{
    DVFileCacheManager::sharedInstance().uploadQueue().async(
        [] { DVFileCacheManager::sharedInstance().getIsUploadingAndStartUpload(); });
}

// Sets the record's status where the stored one is still one of `from`, runs then, saves and queues the
// upload check; false when the record is gone or its status was another.
bool changeStatusAndCheck(DVItemManager* store, const DVObjectID& id, qint64 status, const QList<qint64>& from,
                          const std::function<void(const std::shared_ptr<DVFileUpload>&)>& then)
{
    const RecordInContext found = recordOnThisThread(store, id);
    if (!found.record || !found.context->changeIntegerWhereStoredIn(found.record, kStatus, status, from))
        return false;
    then(found.record);
    save(found);
    queueUploadCheck();
    return true;
}

// Runs change on every record of the status, in the calling thread's context, then saves.
void changeEveryRecordWithStatus(DVItemManager* store, qint64 status,
                                 const std::function<void(const std::shared_ptr<DVManagedObjectContext>&,
                                                          const std::shared_ptr<DVFileUpload>&)>& change)
{
    const std::shared_ptr<DVManagedObjectContext> context = store ? store->submanagedObjectContext() : nullptr;
    if (!context)
        return;
    for (const std::shared_ptr<DVFileUpload>& record :
         context->fetch<DVFileUpload>(DVFetchRequest(QStringLiteral("DVFileUpload")).where(kStatus, status)))
        change(context, record);
    save({store, context, nullptr});
}

} // namespace

quint64 DVFileCacheManager::stopRunningUpload(const DVObjectID& record)
{
    std::shared_ptr<DVUploader> uploader;
    {
        std::lock_guard lock(mutex_);
        const bool running = std::any_of(uploadArray_.begin(), uploadArray_.end(),
                                         [&record](const std::shared_ptr<DVFileUpload>& held) { return held->objectID() == record; });
        if (!running)
            return 0;
        uploader = std::exchange(currentUploader_, nullptr);
    }
    if (!uploader)
        return 0; // paused before: its uploader is stopping already
    const quint64 part = uploader->indexUploadTimes();
    uploader->cancelUpload();
    return part;
}

bool DVFileCacheManager::pauseUpload(const DVObjectID& id)
{
    return changeStatusAndCheck(itemManager(), id, 1, {0}, [&](const std::shared_ptr<DVFileUpload>& record) {
        // The part in flight is sent again on resume; before the first part the stored index stays.
        if (const quint64 part = stopRunningUpload(id); part >= 1)
            record->setUploadPartIndex(qint64(part) - 1);
    });
}

bool DVFileCacheManager::resumeUpload(const DVObjectID& id)
{
    return changeStatusAndCheck(itemManager(), id, 0, {1, 3}, [](const std::shared_ptr<DVFileUpload>&) {});
}

bool DVFileCacheManager::deleteUpload(const DVObjectID& id)
{
    std::shared_ptr<DVItem> folder;
    const bool deleted = changeStatusAndCheck(itemManager(), id, 3, {0, 1}, [&](const std::shared_ptr<DVFileUpload>& record) {
        stopRunningUpload(id);
        if (const std::shared_ptr<DVItem> item = record->dvItem()) {
            item->setSyncState(5);
            DVBadgeSink::current()->tellFinderSyncTheFileBadgeWithBadge(item->displayPath(), DVBadgeFailed);
            folder = item->parent();
        }
    });
    // Nothing of it is pending any more: its folders leave the transfer unless another upload keeps them.
    if (deleted && folder)
        itemManager()->settleFolderStatesFrom(folder);
    return deleted;
}

void DVFileCacheManager::pauseAllUploads()
{
    changeEveryRecordWithStatus(itemManager(), 0, [this](const auto& context, const auto& record) {
        if (context->changeIntegerWhereStoredIn(record, kStatus, 1, {0}))
            stopRunningUpload(record->objectID());
    });
}

void DVFileCacheManager::startAllUploads()
{
    changeEveryRecordWithStatus(itemManager(), 1, [](const auto& context, const auto& record) {
        context->changeIntegerWhereStoredIn(record, kStatus, 0, {1});
    });
    queueUploadCheck();
}
