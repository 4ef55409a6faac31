#include "upload/DVUploadRequest.h"

#include "cache/DVAlertSink.h"
#include "cache/DVFileCacheManager.h"
#include "platform/Log.h"
#include "session/ErrorMessage.h"
#include "store/DVBadgeSink.h"
#include "store/DVItemManager.h"
#include "store/PathComponents.h"
#include "upload/DVUploadWindows.h"
#include "upload/UploadFailureCodes.h"

DVUploadRequest::DVUploadRequest(std::optional<QByteArray> body, std::shared_ptr<DVFileUpload> uploadFile)
    : DVUploadProtocol(std::move(body)), uploadFile_(std::move(uploadFile))
{
}

std::shared_ptr<DVUploadRequest> DVUploadRequest::initWithBody(std::optional<QByteArray> body,
                                                               std::shared_ptr<DVFileUpload> uploadFile)
{
    return std::make_shared<DVUploadRequest>(std::move(body), std::move(uploadFile));
}

// Null without a context or a record, so callers test the result before using it.
std::shared_ptr<DVFileUpload> DVUploadRequest::freshRecord()
{
    const auto context = managedObjectContext();
    return context && uploadFile_ ? context->objectWithIDAs<DVFileUpload>(uploadFile_->objectID()) : nullptr;
}

std::shared_ptr<DVItem> DVUploadRequest::freshItem()
{
    const auto record = freshRecord();
    return record ? record->dvItem() : nullptr;
}

void DVUploadRequest::clearRunningMarker()
{
    if (uploadFile_)
        DVFileCacheManager::sharedInstance().removeFromUploadArray(uploadFile_->objectID());
}

// A missing record reads as 0, the waiting status. checkDataException then tries to write 0 back,
// which setRecordStatus ignores for the same missing record.
qint64 DVUploadRequest::recordStatus()
{
    const auto record = freshRecord();
    return record ? record->status() : 0;
}

void DVUploadRequest::setRecordStatus(qint64 status)
{
    if (const auto record = freshRecord())
        record->setStatus(status);
}

void DVUploadRequest::reactToServerError(const DVError& serverError, const QVariantMap& reply)
{
    const auto item = freshItem();
    const QString fileName = item ? item->name() : QString();
    const QString displayPath = item ? item->displayPath() : QString();
    // An item never uploaded goes back to waiting for its first upload. One already on the server keeps
    // its state here: its edit is not sent yet, so it must not look like a complete copy.
    if (item && !item->path().isEmpty())
        item->setSyncState(4);

    const qint64 code = serverError.code();
    if (UploadFailureCodes::endsSession(code)) {
        setRecordStatus(0);
        saveChanges();
        const DVError shown = ErrorMessage::errorForErrorList(serverError);
        DVAlertSink::current()->showDVAlertWithShowsSuppressionButton(false, QStringLiteral("DVUpload"), shown,
                                                                      [] { DVAlertSink::current()->terminate(); });
    } else if (code == 403014) {
        countAsDone();
    } else if (code == 403179) {
        showAuthenticationFailure(displayPath);
        if (item)
            item->setSyncState(5);
        DVBadgeSink::current()->tellFinderSyncTheFileBadgeWithBadge(displayPath, DVBadgeFailed);
        setRecordStatus(3);
        saveChanges();
        settleFolders();
    } else {
        dealUploadFileWithError(UploadFailureCodes::errorFor(serverError, reply, fileName, [&] {
            const auto parent = item ? item->parent() : nullptr;
            return parent ? PathComponents::lastPathComponent(parent->displayPath()) : QString();
        }));
    }
    DVUploadWindows::current()->refreshUnsynchronizedCell();
}

// The server has the upload already: the item is a complete copy at the record's revision. A file saved
// again meanwhile (needUpload) keeps its record waiting, as at the normal end, so it goes again.
void DVUploadRequest::countAsDone()
{
    const auto record = freshRecord();
    const auto item = record ? record->dvItem() : nullptr;
    if (item) {
        item->setSyncState(3);
        item->setValueForKey(QStringLiteral("path"), QVariant());
        item->setRev(record->rev());
        DVFileCacheManager::sharedInstance().makeFileCacheInitValue(QStringLiteral("1"), item, managedObjectContext());
    }
    if (record) {
        record->setValueForKey(QStringLiteral("uploadPartIndex"), QVariant());
        record->setValueForKey(QStringLiteral("uploadid"), QVariant());
        record->setStatus(record->needUpload() ? 0 : 2);
    }
    saveChanges();
    settleFolders();
    clearRunningMarker();
    DVFileCacheManager::sharedInstance().uploadQueue().async(
        [] { DVFileCacheManager::sharedInstance().getIsUploadingAndStartUpload(); });
}

void DVUploadRequest::settleFolders()
{
    const auto item = freshItem();
    const auto folder = item ? item->parent() : nullptr;
    if (DVItemManager* manager = itemManager(); manager && folder)
        manager->settleFolderStatesFrom(folder);
}

void DVUploadRequest::dealUploadFileWithError(const DVError& error)
{
    const auto context = managedObjectContext();
    const auto item = freshItem();
    const QString displayPath = item ? item->displayPath() : QString();
    if (DVItemManager* manager = itemManager())
        manager->createFailedDVLog(displayPath, 0, QString(), false, error);
    DVBadgeSink::current()->tellFinderSyncTheFileBadgeWithBadge(displayPath, DVBadgeFailed);
    if (context) {
        context->performBlockAndWait([&] {
            if (item) {
                context->refreshObject(item, true);
                item->setSyncState(5);
            }
            setRecordStatus(3);
            saveChanges();
        });
        settleFolders();
    }
    DVAlertSink::current()->showDVAlertWithShowsSuppressionButton(true, QStringLiteral("DVUpload"), error);
}
