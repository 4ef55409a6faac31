/*
 * Starts a whole-file download for an item in two stages. The cache-path and unsent-content checks
 * and the osdownload call run on the calling thread, which blocks until the service answers; the
 * transfer to disk then goes to the global queue. The handle therefore runs on the caller's thread
 * for an early refusal and on the transfer's thread afterwards.
 */
#include "cache/DVFileTransmitter.h"

#include "cache/AuthRequest.h"
#include "cache/DVFileServiceRequest.h"
#include "cache/DVObjectDownload.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "session/ErrorMessage.h"
#include "store/FileSystem/DVItem.h"
#include "store/UnsentContent.h"

bool DVFileTransmitter::downloadFile1(const std::shared_ptr<DVManagedObject>& object, Handle handle)
{
    const std::shared_ptr<DVItem> item = std::dynamic_pointer_cast<DVItem>(object);
    if (!item)
        return false;
    // Holds the handle by reference, so it must not be used after the handle is moved into the
    // background block below.
    auto refuse = [&handle](const DVError& error) {
        if (handle)
            handle(error);
        return false;
    };
    const QString destination = item->backupPath();
    if (destination.isEmpty())
        return refuse(ErrorMessage::errorForDownload());
    if (UnsentContent::holdsUnsentContent(item)) {
        Log::write(QStringLiteral("WARRING: %1 holds content not yet uploaded; it is not downloaded over").arg(item->displayPath()));
        return refuse(ErrorMessage::errorForDownload());
    }
    Log::write(QStringLiteral("downloading file -- %1").arg(item->displayPath()));
    std::optional<DVError> error;
    const std::optional<QVariantMap> reply = DVFileServiceRequest::post(
        QStringLiteral("osdownload"),
        QVariantMap{{QStringLiteral("docid"), item->identifier()}, {QStringLiteral("reqhost"), DVFileServiceRequest::serverAddress()}},
        &error);
    if (!reply)
        return refuse(error.value_or(ErrorMessage::errorForDownload()));
    const QVariantMap request = AuthRequest::dictionaryWithAuthRequestArray(reply->value(QStringLiteral("authrequest")).toList());
    if (request.isEmpty()) {
        Log::write(QStringLiteral("ERROR: the osdownload reply for %1 holds no usable authrequest").arg(item->displayPath()));
        return refuse(ErrorMessage::errorForDownload());
    }
    // The key and name are read here, so the block works on copies and does not read them from the
    // item on another thread.
    const qint64 lockKey = item->objectID().key();
    const QString name = item->name();
    // The user may write into the file while it downloads: asked again right before the replacement.
    const DVObjectDownload::ReplaceCheck mayReplace = UnsentContent::replaceCheckFor(item);
    Dispatch::globalAsync([request, destination, lockKey, name, mayReplace, handle = std::move(handle)] {
        const DVObjectDownload::Outcome outcome = DVObjectDownload::downloadToPath(request, destination, lockKey, name, mayReplace);
        if (handle)
            handle(outcome.error);
    });
    return true;
}
