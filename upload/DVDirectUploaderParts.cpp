// The direct driver's parts of the shared multi-part phase and the end of a direct upload.
#include "upload/DVDirectUploader.h"

#include "cache/DVFileCacheManager.h"
#include "platform/Log.h"
#include "session/DVNetworking.h"
#include "store/DVItemManager.h"
#include "store/PathComponents.h"
#include "upload/DVDirectUploadRequest.h"
#include "upload/DVDirectUploaderManager.h"
#include "upload/DVUploadWindows.h"

#include <QDateTime>
#include <QFileInfo>

// The result is whatever runPartsPhase gives; nothing of the direct driver is added here.
bool DVDirectUploader::normalUploadWithUploadRequest(const std::shared_ptr<DVDirectUploadRequest>& request)
{
    return runPartsPhase(request);
}

std::optional<QByteArray> DVDirectUploader::getSubBufferData(quint64 partNumber, quint64 totalExpectTimes)
{
    (void)totalExpectTimes;
    // The part number alone picks the bytes; the expected total plays no part.
    return partBytes(partNumber);
}

// The direct upload has its own pair of window messages; the volume driver sends refreshTheSpeed
// and refreshTheProgress at the same points.
void DVDirectUploader::reportRate(qint64 bytesPerSecond) { DVUploadWindows::current()->refreshAnotherSpeed(bytesPerSecond); }

void DVDirectUploader::reportProgress(float progress) { DVUploadWindows::current()->refreshAnotherProgress(progress); }

void DVDirectUploader::endOfUpload(bool fast, const QVariantMap& duploadReply)
{
    // Released before the context is asked for, so a missing context or a record that has gone
    // still frees the marker.
    releaseRunningMarker();
    const auto context = managedObjectContext();
    if (context) {
        context->performBlockAndWait([&] {
            const auto upload = record();
            // Leaves only the block: the window message and the next check below still run.
            if (!upload)
                return;
            upload->setStatus(2);
            // The document a fast upload made, as a multi-part upload's record names its own.
            if (fast) {
                upload->setIdentifier(duploadReply.value(QStringLiteral("docid")).toString());
                upload->setRev(duploadReply.value(QStringLiteral("rev")).toString());
            }
            // Without a suggested name the row takes the source file's own: "/a/b/Plan.PDF" gives
            // "Plan.PDF".
            const QString name = upload->suggestName().isEmpty() ? PathComponents::lastPathComponent(upload->backupPath())
                                                                 : upload->suggestName();
            const QString folder = DVNetworking::sharedNetworking().convertDisplayPathByDocID(upload->parentIdentifier());
            if (const auto log = context->insertNewObject<DVLog>(QStringLiteral("DVLog"))) {
                log->setPath(PathComponents::stringByAppendingPathComponent(folder, name));
                log->setSize(qint64(upload->size()));
                log->setIsDir(false);
                // Taken from the source path, not from the name above; suffix() keeps what follows
                // the last dot, so "x.tar.GZ" gives "gz".
                log->setFileExtension(QFileInfo(upload->backupPath()).suffix().toLower());
                log->setOpType(fast ? 3 : 0);
                log->setTimeSamp(QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
            }
            // One save stores the status and the log row together; without a row the status is
            // still saved.
            saveChanges();
            if (fast)
                Log::write(QStringLiteral("直传-秒传文件成功!"));
        });
    }
    DVUploadWindows::current()->dealWithFileEndDirectUpload(recordID_);
    askForNextUpload();
}

void DVDirectUploader::askForNextUpload()
{
    // Queued as a task of its own, so the next check does not run inside the ending upload's call.
    DVFileCacheManager::sharedInstance().uploadQueue().async(
        [] { DVDirectUploaderManager::sharedInstance().checkDirectUploadTask(); });
}
