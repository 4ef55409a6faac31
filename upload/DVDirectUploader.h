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
#include "upload/UploadPartsDriver.h"

#include <QJsonObject>
#include <memory>

class DVDirectUpload;
class DVDirectUploadRequest;

class DVDirectUploader final : public UploadPartsDriver,
                               public DVFileDirectUploaderDelegate,
                               public std::enable_shared_from_this<DVDirectUploader> {
public:
    explicit DVDirectUploader(const std::shared_ptr<DVDirectUpload>& uploadFile);
    static std::shared_ptr<DVDirectUploader> initWitDirecthUploadFile(const std::shared_ptr<DVDirectUpload>& uploadFile);

    bool startUploadWithDVDirectUpload(const std::shared_ptr<DVDirectUpload>& record);
    bool normalUploadWithUploadRequest(const std::shared_ptr<DVDirectUploadRequest>& request);
    std::optional<QVariantMap> startNewUpload() { return beginNewUpload(); }
    void circleUploadRequestWithIndexCircleReuquest(quint64 partNumber) { sendPart(partNumber); }
    std::optional<QByteArray> getSubBufferData(quint64 partNumber, quint64 totalExpectTimes);
    std::optional<QVariantMap> partsUploadComplete() { return completeParts(); }
    // The "dupload" body; none when a whole-file digest cannot be made (nothing must be sent then).
    std::optional<QByteArray> bodyDataOfDuploadRequest() override;
    QByteArray bodyDataWithFileData() override;

    // DVFileDirectUploaderDelegate
    bool answersSendEtagAndSendNextPart() const override { return true; }
    void sendEtagAndSendNextPart(const QVariantMap& etagDic) override { recordPartAndGoOn(etagDic); }
    bool answersCaculateTheProgress() const override { return true; }
    void caculateTheProgress(qint64 totalBytesSent) override { measureProgress(totalBytesSent); }

    std::shared_ptr<DVDirectUploadRequest> uploadRequest() const;

private:
    // The record read afresh from the store (pending changes merged).
    std::shared_ptr<DVDirectUpload> record();
    // A source gone: paused when it lay on removable media, failed otherwise.
    bool sourceGone(const std::shared_ptr<DVDirectUpload>& upload);
    QJsonObject commonBody(const std::shared_ptr<DVDirectUpload>& upload) const;

    // UploadPartsDriver
    std::shared_ptr<DVManagedObject> recordObject() override;
    std::shared_ptr<DVUploadProtocol> makeClient(std::optional<QByteArray> body) override;
    bool stillWanted() override;
    bool releaseRunningMarker() override;
    void askForNextUpload() override;
    bool failForGood(const DVError& error) override;
    QString sourceName() override;
    void endOfUpload(bool fast, const QVariantMap& duploadReply) override;
    void reportRate(qint64 bytesPerSecond) override;
    void reportProgress(float progress) override;

    const DVObjectID recordID_;
};
