// The direct driver's multi-part phase, its completion and the end of a direct upload.
#include "upload/DVDirectUploader.h"

#include "cache/DVFileCacheManager.h"
#include "platform/Log.h"
#include "session/DVGlobeInformation.h"
#include "session/DVNetworking.h"
#include "store/DVItemManager.h"
#include "store/PathComponents.h"
#include "upload/CompletionReply.h"
#include "upload/DVDirectUploadRequest.h"
#include "upload/DVDirectUploaderManager.h"
#include "upload/DVUploadWindows.h"
#include "upload/UploadPartPlan.h"

#include <QDateTime>
#include <QFileInfo>

bool DVDirectUploader::normalUploadWithUploadRequest(const std::shared_ptr<DVDirectUploadRequest>& request)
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
    if (!upload->uploadid().isEmpty() && UploadResumeState::fingerprintOf(upload->partMessageDic()) != fingerprint_) {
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
    const auto client = DVDirectUploadRequest::initWithBody(std::nullopt, upload);
    client->setUploadDelegate(weak_from_this());
    {
        std::lock_guard guard(requestMutex_);
        uploadRequest_ = client;
    }
    partsMessageDic_ = UploadResumeState::partsOf(upload->partMessageDic());
    Log::write(QStringLiteral("NOTE: the direct upload resumes at part %1 of %2").arg(indexUploadTimes_.load()).arg(totalUploadTimes_));
    sendPartOrComplete();
    return true;
}

std::optional<QVariantMap> DVDirectUploader::startNewUpload()
{
    const QByteArray body = bodyDataWithFileData();
    const auto upload = record();
    if (!upload)
        return std::nullopt;
    const auto client = DVDirectUploadRequest::initWithBody(body, upload);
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
    upload->setUploadPartIndex(0);
    return reply;
}

void DVDirectUploader::storeResumeState()
{
    if (const auto upload = record())
        upload->setPartMessageDic(UploadResumeState::partRecordText(partsMessageDic_, fingerprint_));
}

void DVDirectUploader::sendPartOrComplete()
{
    if (indexUploadTimes_ > totalUploadTimes_) {
        if (!partsUploadComplete())
            releaseRunningMarker();
        return;
    }
    circleUploadRequestWithIndexCircleReuquest(indexUploadTimes_);
}

std::optional<QByteArray> DVDirectUploader::getSubBufferData(quint64 partNumber, quint64 totalExpectTimes)
{
    (void)totalExpectTimes;
    const UploadPartPlan::Range range = UploadPartPlan::partRange(quint64(fileSize_.load()), partSize_, partNumber);
    return source_.readAt(range.offset, range.length);
}

void DVDirectUploader::circleUploadRequestWithIndexCircleReuquest(quint64 partNumber)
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
    if (!bytes || bytes->size() != UploadPartPlan::partRange(quint64(fileSize_.load()), partSize_, partNumber).length) {
        // The source was cut or became unreadable while it was sent: these parts would never add up. The
        // next start begins anew with the file as it is then.
        Log::write(QStringLiteral("WARRING: %1 changed while it was sent; its upload begins anew").arg(upload->backupPath()));
        upload->setUploadid(QString());
        upload->setValueForKey(QStringLiteral("uploadPartIndex"), QVariant());
        saveChanges();
        releaseRunningMarker();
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

void DVDirectUploader::sendEtagAndSendNextPart(const QVariantMap& etagDic)
{
    const auto upload = record();
    if (!stillWanted()) {
        releaseRunningMarker();
        return;
    }
    const quint64 n = indexUploadTimes_;
    Log::write(QStringLiteral("self.indexUploadTimes = %1, self.totalUploadTimes = %2").arg(n).arg(totalUploadTimes_));
    const UploadPartPlan::Range range = UploadPartPlan::partRange(quint64(fileSize_.load()), partSize_, n);
    partsMessageDic_.insert(QString::number(n), QVariantList{etagDic.value(QStringLiteral("Etag")).toString(), range.length});
    upload->setUploadPartIndex(qint64(n));
    storeResumeState();
    // Saved with every part: a crash then resumes after the last part the server has.
    saveChanges();
    indexUploadTimes_ = n + 1;
    sendPartOrComplete();
}

void DVDirectUploader::caculateTheProgress(qint64 totalBytesSent)
{
    const auto windows = DVUploadWindows::current();
    meter_.report(totalBytesSent, indexUploadTimes_, partSize_, fileSize_,
                  [&](qint64 speed) { windows->refreshAnotherSpeed(speed); },
                  [&](float progress) { windows->refreshAnotherProgress(progress); });
}

std::optional<QVariantMap> DVDirectUploader::partsUploadComplete()
{
    const auto upload = record();
    const auto client = uploadRequest();
    if (!upload || !client)
        return std::nullopt;
    const QVariantMap dic{{QStringLiteral("docid"), upload->identifier()},
                          {QStringLiteral("rev"), upload->rev()},
                          {QStringLiteral("uploadid"), upload->uploadid()},
                          {QStringLiteral("partinfo"), partsMessageDic_},
                          {QStringLiteral("reqhost"), DVGlobeInformation::sharedGlobeInformation().snapshot().address}};
    const std::optional<QByteArray> raw = client->sendPartCompleteRequest(dic);
    if (!raw || raw->isEmpty())
        return std::nullopt;
    const std::optional<CompletionReply> split = CompletionReplySplit::getHeaderAndBodyData(*raw);
    if (!split) {
        Log::write(QStringLiteral("ERROR: the completion reply could not be read; the direct upload waits"));
        return std::nullopt;
    }
    // A refused completion ends here: no document may be announced for parts the storage did not join.
    if (!client->sendPartsFinishRequest(split->jsonPart, split->body))
        return std::nullopt;
    if (!uploadRequest() || !stillWanted())
        return std::nullopt;
    const auto reply = client->sendFinishedRequest({{QStringLiteral("docid"), upload->identifier()}, {QStringLiteral("rev"), upload->rev()}});
    if (!reply)
        return std::nullopt;
    endOfUpload(false, {});
    return reply;
}

void DVDirectUploader::endOfUpload(bool fast, const QVariantMap& duploadReply)
{
    releaseRunningMarker();
    const auto context = managedObjectContext();
    if (context) {
        context->performBlockAndWait([&] {
            const auto upload = record();
            if (!upload)
                return;
            upload->setStatus(2);
            // The document a fast upload made, as a multi-part upload's record names its own.
            if (fast) {
                upload->setIdentifier(duploadReply.value(QStringLiteral("docid")).toString());
                upload->setRev(duploadReply.value(QStringLiteral("rev")).toString());
            }
            const QString name = upload->suggestName().isEmpty() ? PathComponents::lastPathComponent(upload->backupPath())
                                                                 : upload->suggestName();
            const QString folder = DVNetworking::sharedNetworking().convertDisplayPathByDocID(upload->parentIdentifier());
            if (const auto log = context->insertNewObject<DVLog>(QStringLiteral("DVLog"))) {
                log->setPath(PathComponents::stringByAppendingPathComponent(folder, name));
                log->setSize(qint64(upload->size()));
                log->setIsDir(false);
                log->setFileExtension(QFileInfo(upload->backupPath()).suffix().toLower());
                log->setOpType(fast ? 3 : 0);
                log->setTimeSamp(QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
            }
            saveChanges();
            if (fast)
                Log::write(QStringLiteral("直传-秒传文件成功!"));
        });
    }
    DVUploadWindows::current()->dealWithFileEndDirectUpload();
    DVFileCacheManager::sharedInstance().uploadQueue().async(
        [] { DVDirectUploaderManager::sharedInstance().checkDirectUploadTask(); });
}
