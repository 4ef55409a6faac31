// The volume driver's multi-part phase: the part size, a new or resumed multi-part upload, one part per
// task on "uploading.queue", and the rate and progress of the part in flight.
#include "upload/DVFileUploader.h"

#include "cache/DVFileCacheManager.h"
#include "platform/Log.h"
#include "session/DVGlobeInformation.h"
#include "store/DVItemManager.h"
#include "upload/DVUploadRequest.h"
#include "upload/DVUploadWindows.h"
#include "upload/UploadPartPlan.h"

bool DVFileUploader::normalUploadWithUploadRequest(const std::shared_ptr<DVUploadRequest>& request)
{
    const auto option = request->sendPartminsizeRequest();
    if (!option || option->isEmpty())
        return false;
    const quint64 size = quint64(fileSize_.load());
    partSize_ = UploadPartPlan::partSizeFromOption(*option, size);
    fingerprint_.partSize = partSize_;
    totalUploadTimes_ = UploadPartPlan::partCount(size, partSize_);
    const auto upload = record();
    if (!upload)
        return false;

    // Parts already sent are reused only while the file is the one they were cut from.
    if (!upload->uploadid().isEmpty() && UploadResumeState::fingerprintOf(upload->partsMessageDic()) != fingerprint_) {
        Log::write(QStringLiteral("NOTE: the file changed since its upload began; it is sent anew"));
        upload->setUploadid(QString());
        upload->setValueForKey(QStringLiteral("uploadPartIndex"), QVariant());
    }
    if (upload->uploadid().isEmpty()) {
        indexUploadTimes_ = 1;
        upload->setTotalPartIndex(qint64(totalUploadTimes_));
        partsMessageDic_.clear();
        if (!startNewUpload())
            return false;
        storeResumeState();
        saveChanges();
        if (!stillWanted())
            return false;
        circleUploadRequestWithIndexCircleReuquest(indexUploadTimes_);
        return true;
    }

    indexUploadTimes_ = quint64(std::max<qint64>(upload->uploadPartIndex(), 0)) + 1;
    const auto client = DVUploadRequest::initWithBody(std::nullopt, upload);
    client->setUploadDelegate(weak_from_this());
    {
        std::lock_guard guard(requestMutex_);
        uploadRequest_ = client;
    }
    partsMessageDic_ = UploadResumeState::partsOf(upload->partsMessageDic());
    Log::write(QStringLiteral("NOTE: the upload resumes at part %1 of %2").arg(indexUploadTimes_.load()).arg(totalUploadTimes_));
    sendPartOrComplete();
    return true;
}

std::optional<QVariantMap> DVFileUploader::startNewUpload()
{
    const auto upload = record();
    if (!upload)
        return std::nullopt;
    const auto client = DVUploadRequest::initWithBody(bodyDataWithFileData(), upload);
    client->setUploadDelegate(weak_from_this());
    {
        std::lock_guard guard(requestMutex_);
        uploadRequest_ = client;
    }
    const auto reply = client->sendInitmultiuploadRequest();
    if (!reply || reply->isEmpty())
        return std::nullopt;
    upload->setIdentifier(reply->value(QStringLiteral("docid")).toString());
    upload->setRev(reply->value(QStringLiteral("rev")).toString());
    upload->setUploadid(reply->value(QStringLiteral("uploadid")).toString());
    if (reply->contains(QStringLiteral("name")))
        upload->setDocName(reply->value(QStringLiteral("name")).toString());
    if (const auto file = upload->dvItem()) {
        file->setSize(upload->size());
        file->setIdentifier(upload->identifier());
    }
    upload->setUploadPartIndex(0);
    return reply;
}

void DVFileUploader::storeResumeState()
{
    if (const auto upload = record())
        upload->setPartsMessageDic(UploadResumeState::partRecordText(partsMessageDic_, fingerprint_));
}

void DVFileUploader::sendPartOrComplete()
{
    if (indexUploadTimes_ > totalUploadTimes_) {
        if (!partsUploadComplete())
            releaseRunningMarker();
        return;
    }
    circleUploadRequestWithIndexCircleReuquest(indexUploadTimes_);
}

std::optional<QByteArray> DVFileUploader::getSubBufferData(quint64 partNumber, quint64 totalExpectTimes)
{
    (void)totalExpectTimes;
    const UploadPartPlan::Range range = UploadPartPlan::partRange(quint64(fileSize_.load()), partSize_, partNumber);
    return source_.readAt(range.offset, range.length);
}

void DVFileUploader::circleUploadRequestWithIndexCircleReuquest(quint64 partNumber)
{
    Log::write(QStringLiteral("进入循环上传"));
    const auto upload = record();
    const auto client = uploadRequest();
    if (!upload || !client) {
        releaseRunningMarker();
        return;
    }
    const QVariantMap dic{{QStringLiteral("docid"), upload->identifier()},
                          {QStringLiteral("rev"), upload->rev()},
                          {QStringLiteral("uploadid"), upload->uploadid()},
                          {QStringLiteral("parts"), QString::number(partNumber)},
                          {QStringLiteral("reqhost"), DVGlobeInformation::sharedGlobeInformation().snapshot().address}};
    const std::optional<QByteArray> bytes = getSubBufferData(partNumber, totalUploadTimes_);
    if (!bytes) {
        Log::write(QStringLiteral("ERROR: part %1 of %2 could not be read; the upload waits").arg(partNumber).arg(upload->backupPath()));
        releaseRunningMarker();
        return;
    }
    if (bytes->size() != UploadPartPlan::partRange(quint64(fileSize_.load()), partSize_, partNumber).length) {
        // The file was cut or rewritten while it was sent: these parts would never add up. The upload
        // begins anew with the file as it is now.
        Log::write(QStringLiteral("WARRING: %1 changed while it was sent; its upload begins anew").arg(upload->backupPath()));
        upload->setUploadid(QString());
        upload->setValueForKey(QStringLiteral("uploadPartIndex"), QVariant());
        saveChanges();
        releaseRunningMarker();
        DVFileCacheManager::sharedInstance().uploadQueue().async(
            [] { DVFileCacheManager::sharedInstance().getIsUploadingAndStartUpload(); });
        return;
    }
    const auto reply = client->sendUploadpartRequest(dic);
    if (!reply || reply->isEmpty()) {
        releaseRunningMarker();
        return;
    }
    // Success goes on in sendEtagAndSendNextPart, a new task; a failure ran the failure reaction.
    client->sendAuthRequest(*reply, *bytes, QString());
}

void DVFileUploader::sendEtagAndSendNextPart(const QVariantMap& etagDic)
{
    const auto upload = record();
    if (!stillWanted()) {
        releaseRunningMarker();
        return;
    }
    const quint64 n = indexUploadTimes_;
    Log::write(QStringLiteral("记录是否已进入 %1").arg(upload->docName()));
    Log::write(QStringLiteral("self.indexUploadTimes = %1, self.totalUploadTimes = %2").arg(n).arg(totalUploadTimes_));
    const UploadPartPlan::Range range = UploadPartPlan::partRange(quint64(fileSize_.load()), partSize_, n);
    partsMessageDic_.insert(QString::number(n),
                            QVariantList{etagDic.value(QStringLiteral("Etag")).toString(), range.length});
    upload->setUploadPartIndex(qint64(n));
    storeResumeState();
    // Saved with every part: a crash then resumes after the last part the server has.
    saveChanges();
    indexUploadTimes_ = n + 1;
    sendPartOrComplete();
}

void DVFileUploader::caculateTheProgress(qint64 totalBytesSent)
{
    const auto windows = DVUploadWindows::current();
    meter_.report(totalBytesSent, indexUploadTimes_, partSize_, fileSize_,
                  [&](qint64 speed) { windows->refreshTheSpeed(speed); },
                  [&](float progress) { windows->refreshTheProgress(progress); });
}
