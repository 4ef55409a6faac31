/*
 * Runs one download for an item in three steps: the constructor copies the item's path, name and
 * key, a worker passes those copies with the request to DVObjectDownload, and the outcome is
 * posted to the main thread. The worker reads the copies and not the item.
 */
#include "cache/DVFileDownloader.h"

#include "cache/DVObjectDownload.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "store/FileSystem/DVItem.h"

std::shared_ptr<DVFileDownloader> DVFileDownloader::downloaderWithFile(const std::shared_ptr<DVItem>& file)
{
    return std::make_shared<DVFileDownloader>(file);
}

DVFileDownloader::DVFileDownloader(const std::shared_ptr<DVItem>& file) : file_(file)
{
    // Read here, on the thread the item belongs to; the transfer runs elsewhere.
    if (file) {
        cachePath_ = file->backupPath();
        name_ = file->name();
        lockKey_ = file->objectID().key();
    }
}

void DVFileDownloader::downloadWithInfomation(const QVariantMap& request, CompleteHandle complete)
{
    // Keeps the downloader alive until the completion has run, even if the caller drops it; this
    // needs an object already owned by a shared_ptr.
    const std::shared_ptr<DVFileDownloader> self = shared_from_this();
    Dispatch::globalAsync([self, request, complete = std::move(complete)] {
        std::optional<DVError> error;
        // The path is also empty when the constructor got a null item, so that case ends here as
        // an error, through the same completion.
        if (self->cachePath_.isEmpty()) {
            Log::write(QStringLiteral("ERROR: fileHandleForUpdatingAtPath %1").arg(self->cachePath_));
            error = DVError(DVFileDownloaderErrorDomain, DVFileDownloaderErrorCode, QStringLiteral("the item has no cache file"));
        } else {
            const DVObjectDownload::Outcome outcome = DVObjectDownload::downloadToPath(request, self->cachePath_, self->lockKey_, self->name_);
            if (outcome.error) {
                QVariantMap info{{QStringLiteral("NSUnderlyingError"), outcome.error->toVariantMap()}};
                error = DVError(DVFileDownloaderErrorDomain, DVFileDownloaderErrorCode, outcome.error->description(), info);
            }
        }
        Dispatch::mainAsync([self, complete, error] {
            if (complete)
                complete(error);
        });
    });
}
