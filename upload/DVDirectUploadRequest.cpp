/*
 * Turns a failed direct upload into a status on its record and a next step for the queue.
 * reactToServerError sorts the server's codes; those without a branch of their own go to
 * dealUploadFileWithError, which fails the record, tells the user and asks for the next upload.
 * Status reads and changes go through freshRecord, not the object held since construction. Here 0
 * is waiting, 2 ended and 3 failed.
 */
#include "upload/DVDirectUploadRequest.h"

#include "cache/DVAlertSink.h"
#include "cache/DVFileCacheManager.h"
#include "session/ErrorMessage.h"
#include "store/DVItemManager.h"
#include "store/PathComponents.h"
#include "upload/DVDirectUploaderManager.h"
#include "upload/DVUploadWindows.h"
#include "upload/UploadFailureCodes.h"

DVDirectUploadRequest::DVDirectUploadRequest(std::optional<QByteArray> body, std::shared_ptr<DVDirectUpload> directUploadFile)
    : DVUploadProtocol(std::move(body)), directUploadFile_(std::move(directUploadFile))
{
}

std::shared_ptr<DVDirectUploadRequest> DVDirectUploadRequest::initWithBody(std::optional<QByteArray> body,
                                                                           std::shared_ptr<DVDirectUpload> directUploadFile)
{
    return std::make_shared<DVDirectUploadRequest>(std::move(body), std::move(directUploadFile));
}

QString DVDirectUploadRequest::startLine(const QString& label) const
{
    return label + (directUploadFile_ ? directUploadFile_->backupPath() : QString());
}

// Null without a context, without a bound record or when the lookup finds nothing, so each caller
// tests the result.
std::shared_ptr<DVDirectUpload> DVDirectUploadRequest::freshRecord()
{
    const auto context = managedObjectContext();
    return context && directUploadFile_ ? context->objectWithIDAs<DVDirectUpload>(directUploadFile_->objectID()) : nullptr;
}

// Only while the queue's running upload is still this one: after a pause the queue may run another.
void DVDirectUploadRequest::clearRunningMarker()
{
    DVDirectUploaderManager& queue = DVDirectUploaderManager::sharedInstance();
    // Compared by object id, since the queue and this client may hold different objects for the
    // same record.
    const auto running = queue.uploadtask();
    if (running && directUploadFile_ && running->objectID() == directUploadFile_->objectID())
        queue.setUploadtask(nullptr);
}

qint64 DVDirectUploadRequest::recordStatus()
{
    // A missing record also reads as 0, so 0 alone does not prove that a waiting record exists.
    const auto record = freshRecord();
    return record ? record->status() : 0;
}

void DVDirectUploadRequest::setRecordStatus(qint64 status)
{
    if (const auto record = freshRecord())
        record->setStatus(status);
}

namespace {
void checkNextDirectUpload()
{
    DVFileCacheManager::sharedInstance().uploadQueue().async(
        [] { DVDirectUploaderManager::sharedInstance().checkDirectUploadTask(); });
}
} // namespace

void DVDirectUploadRequest::reactToServerError(const DVError& serverError, const QVariantMap& reply)
{
    const auto record = freshRecord();
    const QString backupPath = record ? record->backupPath() : QString();
    const qint64 code = serverError.code();
    if (UploadFailureCodes::endsSession(code)) {
        // Back to waiting and saved before the alert, whose handler ends the program; a later
        // check can then pick the record up again.
        setRecordStatus(0);
        saveChanges();
        DVAlertSink::current()->showDVAlertWithShowsSuppressionButton(false, QStringLiteral("DVUpload"),
                                                                      ErrorMessage::errorForErrorList(serverError),
                                                                      [] { DVAlertSink::current()->terminate(); });
    } else if (code == 403014) {
        // Counts as ended, not failed: this branch writes no failure row, shows no alert and lets
        // the queue move on.
        setRecordStatus(2);
        saveChanges();
        checkNextDirectUpload();
    } else if (code == 403039) {
        // No status change and no next check here; both follow from the user's answer.
        showNameClashDialog();
    } else if (code == 403179) {
        showAuthenticationFailure(backupPath);
        setRecordStatus(3);
        saveChanges();
    } else {
        dealUploadFileWithError(UploadFailureCodes::errorFor(serverError, reply, PathComponents::lastPathComponent(backupPath), [] {
            return PathComponents::lastPathComponent(DVUploadWindows::current()->destinationPathText());
        }));
    }
}

void DVDirectUploadRequest::dealUploadFileWithError(const DVError& error)
{
    const auto record = freshRecord();
    if (DVItemManager* manager = itemManager())
        manager->createFailedDVLog(record ? record->backupPath() : QString(), 0, QString(), false, error);
    if (const auto context = managedObjectContext()) {
        // Waits for the block, so status 3 is set before the check queued at the end; a record
        // still at 0 could be picked again.
        context->performBlockAndWait([&] {
            setRecordStatus(3);
            saveChanges();
        });
    }
    DVAlertSink::current()->showDVAlertWithShowsSuppressionButton(true, QStringLiteral("DVUpload"), error);
    // Cleared before the next check is queued, because no record is picked while one is marked as
    // running.
    DVDirectUploaderManager::sharedInstance().setUploadtask(nullptr);
    DVUploadWindows::current()->dealWithFileEndDirectUpload(directUploadFile_ ? directUploadFile_->objectID() : DVObjectID());
    checkNextDirectUpload();
}
