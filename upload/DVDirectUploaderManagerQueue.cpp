// The direct queue's timer and its default destination.
#include "upload/DVDirectUploaderManager.h"

#include "cache/DVFileCacheManager.h"
#include "platform/Dispatch.h"
#include "session/DVNetworking.h"

namespace {
constexpr int kCheckIntervalMs = 60 * 1000;
} // namespace

void DVDirectUploaderManager::startTimerDirectUploadFile()
{
    // Made on the first start and kept for the process's life; its runs go to the global queue, which
    // only hands the check to "uploading.queue".
    static Dispatch::RepeatingTimer* timer = nullptr;
    {
        std::lock_guard guard(mutex_);
        if (!timer)
            timer = new Dispatch::RepeatingTimer(kCheckIntervalMs, 0, [] { DVDirectUploaderManager::sharedInstance().resfreshUploadFile(); });
    }
    timer->start();
}

void DVDirectUploaderManager::resfreshUploadFile()
{
    DVFileCacheManager::sharedInstance().uploadQueue().async(
        [] { DVDirectUploaderManager::sharedInstance().checkDirectUploadTask(); });
}

QString DVDirectUploaderManager::getMyDocumentsDocID()
{
    const std::optional<QVariantMap> reply = DVNetworking::sharedNetworking().getInfoByDocType(1);
    const QVariantList libraries = reply ? reply->value(QStringLiteral("docinfos")).toList() : QVariantList();
    if (libraries.isEmpty())
        return {};
    return libraries.first().toMap().value(QStringLiteral("docid")).toString();
}
