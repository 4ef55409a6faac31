// The volume driver's parts of the shared multi-part phase: its client, its marker, its extra steps and
// the transfer window's messages for a volume upload.
#include "upload/DVFileUploader.h"

#include "cache/DVFileCacheManager.h"
#include "platform/Log.h"
#include "session/DVNetworking.h"
#include "store/DVItemManager.h"
#include "upload/DVUploadRequest.h"
#include "upload/DVUploadWindows.h"

bool DVFileUploader::normalUploadWithUploadRequest(const std::shared_ptr<DVUploadRequest>& request)
{
    return runPartsPhase(request);
}

std::optional<QByteArray> DVFileUploader::getSubBufferData(quint64 partNumber, quint64 totalExpectTimes)
{
    (void)totalExpectTimes;
    return partBytes(partNumber);
}

void DVFileUploader::tookInitReply(const std::shared_ptr<DVManagedObject>&, const QVariantMap& reply)
{
    const auto upload = record();
    if (!upload)
        return;
    if (reply.contains(QStringLiteral("name")))
        upload->setDocName(reply.value(QStringLiteral("name")).toString());
    if (const auto file = upload->dvItem()) {
        file->setSize(upload->size());
        file->setIdentifier(upload->identifier());
    }
}

void DVFileUploader::tookBackInitReply(const QString& abandoned)
{
    const auto upload = record();
    const auto file = upload ? upload->dvItem() : nullptr;
    if (file && file->identifier() == abandoned)
        file->setValueForKey(QStringLiteral("identifier"), upload->valueForKey(QStringLiteral("identifier")));
}

void DVFileUploader::partArrived(const std::shared_ptr<DVManagedObject>&)
{
    if (const auto upload = record())
        Log::write(QStringLiteral("记录是否已进入 %1").arg(upload->docName()));
}

void DVFileUploader::askForNextUpload()
{
    DVFileCacheManager::sharedInstance().uploadQueue().async(
        [] { DVFileCacheManager::sharedInstance().getIsUploadingAndStartUpload(); });
}

// The save that cut the file queued it again; the next check sends it as it is now.
void DVFileUploader::partWasTorn() { askForNextUpload(); }

void DVFileUploader::madeDocumentForNothing()
{
    const QString docid = takeNewDocumentOf(itemID_);
    if (docid.isEmpty())
        return; // not a new document, or the save that took the file over removes it
    // The file went while its first upload ran (removed, or a temporary file a program saved over a
    // document): the new document would be a stray copy on the server.
    Log::write(QStringLiteral("NOTE: the file of an upload went while the server made its document; the document is removed"));
    std::optional<DVError> error;
    if (!DVNetworking::sharedNetworking().requestRemoveFileWithDocID(docid, &error))
        Log::write(QStringLiteral("ERROR: the document made for a file that went could not be removed: %1")
                       .arg(error ? error->description() : QString()));
}

void DVFileUploader::reportRate(qint64 bytesPerSecond) { DVUploadWindows::current()->refreshTheSpeed(bytesPerSecond); }

void DVFileUploader::reportProgress(float progress) { DVUploadWindows::current()->refreshTheProgress(progress); }
