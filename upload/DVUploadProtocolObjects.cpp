// The two object-storage transfers of an upload: the part PUT and the completion POST, each replaying a
// request that the file service handed out ready-signed.
#include "upload/DVUploadProtocol.h"

#include "cache/AuthRequest.h"
#include "cache/DVFileCacheManager.h"
#include "platform/Log.h"
#include "session/JsonReply.h"
#include "upload/UploadLog.h"

std::optional<HttpRequest> DVUploadProtocol::objectRequest(const QVariantList& array, const QByteArray& method,
                                                           const QByteArray& body, const QString& failureLabel)
{
    HttpRequest request;
    QString why;
    // Fewer than two elements give an empty description, which is refused like any unfit one.
    const QVariantMap description = AuthRequest::dictionaryWithAuthRequestArray(array);
    if (!AuthRequest::replayableRequest(description, {method}, {QByteArrayLiteral("content-length")}, &request, &why)) {
        Log::write(QStringLiteral("ERROR: the handed-out object request is not sent: %1").arg(why));
        failWithoutResponse(failureLabel, DVError(HttpTransportErrorDomain, HttpTransportError::BadURL, why));
        return std::nullopt;
    }
    request.headers.append({QByteArrayLiteral("Content-Length"), QByteArray::number(body.size())});
    request.body = body;
    request.hasBody = true;
    return request;
}

void DVUploadProtocol::sendAuthRequest(const QVariantMap& uploadPartReply, const QByteArray& bodyData, const QString& cacheUrl)
{
    (void)cacheUrl;
    Log::write(startLine(QStringLiteral("请求3")));
    const QString label = QStringLiteral("校验失败信息3");
    QVariantList array;
    const QVariantMap perPart = uploadPartReply.value(QStringLiteral("authrequests")).toMap();
    if (!perPart.isEmpty())
        array = perPart.constBegin().value().toList();
    else
        array = uploadPartReply.value(QStringLiteral("authrequest")).toList();
    if (array.isEmpty())
        Log::write(QStringLiteral("dic = %1").arg(UploadLog::keysOf(uploadPartReply)));
    const std::optional<HttpRequest> request = objectRequest(array, QByteArrayLiteral("PUT"), bodyData, label);
    if (!request)
        return;
    Outcome outcome = perform(*request, true);
    const QByteArray tag = outcome.response ? outcome.response->header("etag") : QByteArray();
    if (!outcome.failed && tag.isEmpty()) {
        // Without its tag the part cannot be completed: recording another part's tag would corrupt the
        // upload, so the call counts as failed and the record waits for the next try.
        Log::write(QStringLiteral("ERROR: the part was answered without an entity tag"));
        outcome.failed = true;
    }
    if (outcome.failed) {
        fail(label, outcome);
        return;
    }
    std::shared_ptr<DVUploaderDelegate> delegate;
    QVariantMap etag{{QStringLiteral("Etag"), QString::fromUtf8(tag)}};
    {
        std::lock_guard guard(mutex_);
        EtagDic_ = etag;
        delegate = uploadDelegate_.lock();
    }
    if (!delegate || !delegate->answersSendEtagAndSendNextPart())
        return;
    // The hand-off runs after the driver's current task on the serial queue has finished. It holds the
    // driver: the transfer window may let go of it meanwhile (a pause), and the driver must still see
    // that at the hand-off and free the queue for the next upload.
    DVFileCacheManager::sharedInstance().uploadQueue().async(
        [delegate, etag] { delegate->sendEtagAndSendNextPart(etag); });
}

std::optional<QVariantMap> DVUploadProtocol::sendPartsFinishRequest(const QVariantMap& jsonPart, const QByteArray& bodyData)
{
    Log::write(startLine(QStringLiteral("请求5")));
    const QString label = QStringLiteral("校验失败信息5");
    const QVariantList array = jsonPart.value(QStringLiteral("authrequest")).toList();
    const std::optional<HttpRequest> request = objectRequest(array, QByteArrayLiteral("POST"), bodyData, label);
    if (!request)
        return std::nullopt;
    const Outcome outcome = perform(*request, false);
    const long status = outcome.response ? outcome.response->status : 0;
    const std::optional<QVariantMap> json = JsonReply::parseObject(outcome.body);
    const bool refusedByStorage = outcome.failed && status >= 400 && status < 500
                                  && !(json && json->contains(QStringLiteral("errcode")));
    completionRefusal_ = refusedByStorage ? status : 0;
    if (outcome.failed) {
        fail(label, outcome);
        return std::nullopt;
    }
    if (outcome.body.isEmpty())
        return std::nullopt;
    return json;
}
