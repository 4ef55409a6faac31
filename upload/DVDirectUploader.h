#pragma once
// The driver of one direct upload: a local file the user chose, sent into a server folder, bound to its
// DVDirectUpload record (no volume item). The same road as the volume driver: the start checks, the fast
// upload by digest unless the folder is an archive, otherwise the file in parts (one part per task on
// "uploading.queue", so it interleaves with a volume upload part by part), resumed from the stored part
// record only while the file is still the one the parts came from; then the completion and the end
// bookkeeping (record done, transfer-log row, transfer window, the next direct upload).
//
// The running marker (the direct queue's uploadtask) is released on every way out. A source gone with
// removable media (under "/media/", "/run/media/" or "/mnt/") pauses the record; a source that can never be
// sent (gone elsewhere, not a regular file, unreadable) fails the record. At each hand-off the driver reads
// its record afresh and stops, making no document, when it was cancelled, paused or deleted.
#include "store/FileSystem/DVObjectID.h"
#include "upload/DVUploaderDelegate.h"
#include "upload/UploadProgressMeter.h"
#include "upload/UploadResumeState.h"
#include "upload/UploadSourceFile.h"

#include <QJsonObject>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class DVDirectUpload;
class DVDirectUploadRequest;
class DVError;
class DVManagedObjectContext;

class DVDirectUploader final : public DVFileDirectUploaderDelegate,
                               public std::enable_shared_from_this<DVDirectUploader> {
public:
    explicit DVDirectUploader(const std::shared_ptr<DVDirectUpload>& uploadFile);
    static std::shared_ptr<DVDirectUploader> initWitDirecthUploadFile(const std::shared_ptr<DVDirectUpload>& uploadFile);

    bool startUploadWithDVDirectUpload(const std::shared_ptr<DVDirectUpload>& record);
    bool normalUploadWithUploadRequest(const std::shared_ptr<DVDirectUploadRequest>& request);
    std::optional<QVariantMap> startNewUpload();
    void circleUploadRequestWithIndexCircleReuquest(quint64 partNumber);
    std::optional<QByteArray> getSubBufferData(quint64 partNumber, quint64 totalExpectTimes);
    std::optional<QVariantMap> partsUploadComplete();
    // The "dupload" body; none when a whole-file digest cannot be made (nothing must be sent then).
    std::optional<QByteArray> bodyDataOfDuploadRequest();
    QByteArray bodyDataWithFileData();
    void saveChanges();

    // DVFileDirectUploaderDelegate
    bool answersSendEtagAndSendNextPart() const override { return true; }
    void sendEtagAndSendNextPart(const QVariantMap& etagDic) override;
    bool answersCaculateTheProgress() const override { return true; }
    void caculateTheProgress(qint64 totalBytesSent) override;

    // The transfer window's pause and delete: the driver stops at its next hand-off and sends nothing more.
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

    std::shared_ptr<DVDirectUploadRequest> uploadRequest() const;
    quint64 indexUploadTimes() const { return indexUploadTimes_; }
    quint64 totalUploadTimes() const { return totalUploadTimes_; }
    quint64 partSize() const { return partSize_; }

private:
    std::shared_ptr<DVDirectUpload> record();
    std::shared_ptr<DVManagedObjectContext> managedObjectContext() const;
    bool stillWanted();
    bool releaseRunningMarker();
    bool failForGood(const DVError& error);
    // A source gone: paused when it lay on removable media, failed otherwise.
    bool sourceGone(const std::shared_ptr<DVDirectUpload>& upload);
    void storeResumeState();
    void sendPartOrComplete();
    void endOfUpload(bool fast, const QVariantMap& duploadReply);
    QJsonObject commonBody(const std::shared_ptr<DVDirectUpload>& upload) const;

    const DVObjectID recordID_;
    std::atomic<bool> cancelled_{false};
    mutable std::mutex requestMutex_;
    std::shared_ptr<DVDirectUploadRequest> uploadRequest_;
    QVariantMap partsMessageDic_;
    std::atomic<quint64> partSize_{0};
    std::atomic<quint64> indexUploadTimes_{0};
    quint64 totalUploadTimes_ = 0;
    std::atomic<qint64> fileSize_{0};
    UploadFingerprint fingerprint_;
    UploadSourceFile source_;
    UploadProgressMeter meter_;
};
