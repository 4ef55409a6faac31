#pragma once
// The upload protocol client of a direct upload (a local file sent to a chosen server folder), bound to
// its DVDirectUpload record. The failure reaction's direct steps: the name-clash dialog (403039), the
// direct queue's running marker and the next direct upload.
#include "upload/DVUploadProtocol.h"

class DVDirectUpload;

class DVDirectUploadRequest : public DVUploadProtocol {
public:
    DVDirectUploadRequest(std::optional<QByteArray> body, std::shared_ptr<DVDirectUpload> directUploadFile);
    static std::shared_ptr<DVDirectUploadRequest> initWithBody(std::optional<QByteArray> body,
                                                               std::shared_ptr<DVDirectUpload> directUploadFile);
    void setUploadDelegate(std::weak_ptr<DVFileDirectUploaderDelegate> delegate)
    {
        DVUploadProtocol::setUploadDelegate(std::move(delegate));
    }

    std::shared_ptr<DVDirectUpload> directUploadFile() const { return directUploadFile_; }
    void dealUploadFileWithError(const DVError& error) override;

protected:
    QString startLine(const QString& label) const override;
    void clearRunningMarker() override;
    qint64 recordStatus() override;
    void setRecordStatus(qint64 status) override;
    void reactToServerError(const DVError& serverError, const QVariantMap& reply) override;

private:
    std::shared_ptr<DVDirectUpload> freshRecord();
    // Asks the user what to do about the taken name; the record waits, skipped by the queue, until then.
    void showNameClashDialog();
    std::shared_ptr<DVDirectUpload> directUploadFile_;
};
