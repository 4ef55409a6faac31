// The volume driver's end: the completion of a multi-part upload and the bookkeeping of every upload
// that succeeded (record, item, cache bitmap, transfer-log row, badges, folder states, next upload).
#include "upload/DVFileUploader.h"

#include "cache/DVFileCacheManager.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "store/DVBadgeSink.h"
#include "store/DVItemManager.h"
#include "upload/DVUploadRequest.h"
#include "upload/DVUploadWindows.h"

#include <QHash>
#include <mutex>

namespace {

std::mutex newDocumentsMutex;
QHash<DVObjectID, QString> newDocuments; // item -> the document its first upload made

} // namespace

QString DVFileUploader::takeNewDocumentOf(const DVObjectID& item)
{
    std::lock_guard guard(newDocumentsMutex);
    return newDocuments.take(item);
}

void DVFileUploader::madeDocument(const QString& docid)
{
    // Noted before the record is looked at again: a save that takes the file over finds it either here
    // or (when it came first) has removed the record, which the driver sees next.
    if (!makesNewDocument_ || docid.isEmpty() || itemID_.isNull())
        return;
    std::lock_guard guard(newDocumentsMutex);
    newDocuments.insert(itemID_, docid);
}

void DVFileUploader::endOfUpload(bool fast, const QVariantMap& duploadReply)
{
    const auto context = managedObjectContext();
    if (!context) {
        releaseRunningMarker();
        return;
    }
    context->performBlockAndWait([&] {
        const auto upload = record();
        const auto file = upload ? upload->dvItem() : nullptr;
        if (!upload || !file)
            return;
        file->setSyncState(3);
        file->setValueForKey(QStringLiteral("path"), QVariant());
        file->setSelected(true);
        if (fast) {
            upload->setIdentifier(duploadReply.value(QStringLiteral("docid")).toString());
            file->setIdentifier(upload->identifier());
            upload->setRev(duploadReply.value(QStringLiteral("rev")).toString());
            file->setSize(upload->size());
        } else {
            upload->setValueForKey(QStringLiteral("uploadPartIndex"), QVariant());
            upload->setValueForKey(QStringLiteral("uploadid"), QVariant());
        }
        file->setRev(upload->rev());
        DVFileCacheManager::sharedInstance().makeFileCacheInitValue(QStringLiteral("1"), file, context);
        // A save of the file during the upload set needUpload again: the record waits for one more upload.
        // An edit written meanwhile through a descriptor still open has not set it yet: the record stays
        // the edit's, waiting for that close, as it would have without this upload.
        // A save that put new content over the file (a temporary file renamed over it) handed the record
        // another cache file, whose bytes this run never read; the start of this run may have cleared that
        // hand-off's needUpload after it came, so the record waits for it again.
        context->refreshObject(upload, true);
        if (upload->backupPath() != openedPath()) {
            Log::write(QStringLiteral("NOTE: %1 was saved over during its upload; its new content is sent next")
                           .arg(file->displayPath()));
            upload->setNeedUpload(true);
        } else if (!upload->needUpload() && !sourceChangedSinceOpened())
            upload->setStatus(2);
        saveChanges();
        keepWaitingForLateHandOff(upload);
        noteUploadEnding();
        if (DVItemManager* manager = context->itemManager())
            manager->createDVLogBy(file, fast ? 3 : 0, file->displayPath(), false);
        fileHasUploaded(file);
        saveChanges();
        if (fast)
            Log::write(QStringLiteral("秒传文件成功!"));
    });
    DVUploadWindows::current()->dealWithFileEndUpload(recordID_);
    releaseRunningMarker();
    askForNextUpload();
}

void DVFileUploader::keepWaitingForLateHandOff(const std::shared_ptr<DVFileUpload>& upload)
{
    // A hand-off saved between the read above and that save kept the record waiting, and the save wrote
    // done over it: its needUpload or its cache file tells, read once more now that done is stored. One
    // that comes later finds the record done and revives it itself.
    if (upload->status() != 2)
        return;
    managedObjectContext()->refreshObject(upload, true);
    if (upload->status() == 2 && (upload->needUpload() || upload->backupPath() != openedPath())) {
        upload->setStatus(0);
        upload->setNeedUpload(true);
        saveChanges();
    }
}

void DVFileUploader::fileHasUploaded(const std::shared_ptr<DVItem>& file)
{
    const auto context = managedObjectContext();
    const auto fresh = context ? context->objectWithIDAs<DVItem>(file->objectID()) : nullptr;
    if (!fresh)
        return;
    DVBadgeSink::current()->tellFinderSyncTheFileBadgeWithBadge(fresh->displayPath(), DVBadgeLocal);
    if (DVItemManager* manager = context->itemManager(); manager && fresh->parent())
        manager->settleFolderStatesFrom(fresh->parent(), true);
}
