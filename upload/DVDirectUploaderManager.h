#pragma once
// The direct-upload queue: the record of the direct upload running now (uploadtask; nullptr when none),
// the driver of the last one started (currentUploader), and the check that picks the next waiting record.
// Records whose name-clash question waits for the user's answer are skipped, so a timer fire never asks
// again. The check starts the first waiting record with a new DVDirectUploader.
#include "store/FileSystem/DVObjectID.h"

#include <QSet>
#include <memory>
#include <mutex>

class DVDirectUpload;
class DVDirectUploader;
class DVManagedObjectContext;

class DVDirectUploaderManager {
public:
    static DVDirectUploaderManager& sharedInstance();

    std::shared_ptr<DVDirectUpload> uploadtask() const;
    void setUploadtask(std::shared_ptr<DVDirectUpload> record);
    // The driver of the last direct upload started; the transfer window cancels it to pause or delete.
    std::shared_ptr<DVDirectUploader> currentUploader() const;
    void setCurrentUploader(std::shared_ptr<DVDirectUploader> uploader);

    // The user is asked about this record's name clash; until answered the queue leaves it alone.
    void setAwaitingAnswer(const DVObjectID& record, bool awaiting);
    bool isAwaitingAnswer(const DVObjectID& record) const;

    // The waiting direct record (status 0) that would go next, in the context: none while one runs.
    std::shared_ptr<DVDirectUpload> nextDirectUpload(const std::shared_ptr<DVManagedObjectContext>& context) const;
    // Runs on "uploading.queue": starts the next waiting record (of at most five, each read afresh).
    void checkDirectUploadTask();

    // ---- the transfer window's actions on direct uploads (DVDirectUploaderManagerControl.cpp) ----
    // As DVFileCacheManager's pauseUpload, resumeUpload, deleteUpload, pauseAllUploads and startAllUploads:
    // any thread, one conditional status change each, the running upload's call cancelled and uploadtask
    // cleared (currentUploader stays), saved, and the direct check queued on "uploading.queue".
    bool pauseDirectUpload(const DVObjectID& record);
    bool resumeDirectUpload(const DVObjectID& record);
    bool deleteDirectUpload(const DVObjectID& record);
    void pauseAllDirectUploads();
    void startAllDirectUploads();

private:
    DVDirectUploaderManager() = default;
    // Cancels the running upload when it is the record's; its driver's part in flight (0: none).
    quint64 stopRunningDirectUpload(const DVObjectID& record);
    mutable std::mutex mutex_;
    std::shared_ptr<DVDirectUpload> uploadtask_;
    std::shared_ptr<DVDirectUploader> currentUploader_;
    QSet<DVObjectID> awaitingAnswer_;
};
