#pragma once
// The upload protocol client of a volume upload (a file saved into the volume), bound to its
// DVFileUpload record. The failure reaction's volume steps: the item's sync state and badge, the
// transfer window's refresh, uploadArray as the running marker.
#include "upload/DVUploadProtocol.h"

class DVFileUpload;
class DVItem;

class DVUploadRequest : public DVUploadProtocol {
public:
    // body: the "osinitmultiupload" body (may be empty); record: the upload record.
    DVUploadRequest(std::optional<QByteArray> body, std::shared_ptr<DVFileUpload> uploadFile);
    static std::shared_ptr<DVUploadRequest> initWithBody(std::optional<QByteArray> body,
                                                         std::shared_ptr<DVFileUpload> uploadFile);
    void setUploadDelegate(std::weak_ptr<DVFileObjectUploaderDelegate> delegate)
    {
        DVUploadProtocol::setUploadDelegate(std::move(delegate));
    }

    std::shared_ptr<DVFileUpload> uploadFile() const { return uploadFile_; }
    void dealUploadFileWithError(const DVError& error) override;

protected:
    QString startLine(const QString& label) const override { return label; }
    void clearRunningMarker() override;
    qint64 recordStatus() override;
    void setRecordStatus(qint64 status) override;
    void reactToServerError(const DVError& serverError, const QVariantMap& reply) override;

private:
    // The record and its item read afresh in the calling thread's context.
    std::shared_ptr<DVFileUpload> freshRecord();
    std::shared_ptr<DVItem> freshItem();
    void countAsDone();
    // The upload ended one way or another: the folders of its item leave the transfer unless another
    // upload below them is still pending.
    void settleFolders();
    std::shared_ptr<DVFileUpload> uploadFile_;
};
