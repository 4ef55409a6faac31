#pragma once
// The direct-upload queue: the record of the direct upload running now (uploadtask; nullptr when none),
// the driver of the last one started (currentUploader), and the check that picks the next waiting record.
// Records whose name-clash question waits for the user's answer are skipped, so a timer fire never asks
// again. The check starts the first waiting record with a new DVDirectUploader.
//
// Paths the user chose become records here: a file one record, a folder its server folder, a folder
// record, a success row and then, from a worker, its entries. Inside a chosen folder only regular files
// and folders are taken (symbolic links are not followed, FIFOs, sockets and devices are skipped); a path
// the user chose is taken as chosen, through a link too.
#include "session/DVError.h"
#include "store/FileSystem/DVObjectID.h"

#include <QSet>
#include <QVariantMap>
#include <memory>
#include <mutex>
#include <optional>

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

    // ---- The queue's inputs: the timer, the paths the user chose, the default destination ----

    // Starts the 60-second check, the first one at once; later calls change nothing.
    void startTimerDirectUploadFile();
    // Asks "uploading.queue" for the next direct upload.
    void resfreshUploadFile();
    // Queues a local file, or a folder with everything in it, into the server folder (the user's own
    // documents when parentID is empty). Runs on a background thread: it calls the server and may wait
    // for the user's answer to a dialog. Starts nothing; the caller asks the queue afterwards.
    void processDircetUploadWithPath(const QString& path, const QString& parentID);
    // The document id of the user's own documents; empty when the server names none.
    QString getMyDocumentsDocID();
    // Asks the user how to resolve a taken folder name and creates the folder so. Empty when the user
    // cancels; otherwise the creation's parsed reply (an empty map when the call gave none), the call's
    // error in *error.
    std::optional<QVariantMap> dealWithTheErrorNameClashes(const QString& parentDocID, const QString& name,
                                                           std::optional<DVError>* error);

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
    // An entry of a chosen folder (chosen false) or a path the user chose (true), queued into the folder.
    void queuePath(const QString& path, const QString& parentID, bool chosen);
    void queueFile(const QString& path, const QString& parentID);
    void queueFolder(const QString& path, const QString& parentID);
    // The server folder for the local folder in the parent; empty when it is not made (told or cancelled).
    QString createServerFolder(const QString& parentID, const QString& name);
    // Cancels the running upload when it is the record's; its driver's part in flight (0: none).
    quint64 stopRunningDirectUpload(const DVObjectID& record);
    mutable std::mutex mutex_;
    std::shared_ptr<DVDirectUpload> uploadtask_;
    std::shared_ptr<DVDirectUploader> currentUploader_;
    QSet<DVObjectID> awaitingAnswer_;
};
