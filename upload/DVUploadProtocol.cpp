#include "upload/DVUploadProtocol.h"

#include "cache/AuthRequest.h"
#include "cache/DVFileCacheManager.h"
#include "cache/DVFileServiceRequest.h"
#include "platform/Log.h"
#include "platform/NetworkState.h"
#include "session/JsonReply.h"
#include "store/DVItemManager.h"
#include "upload/UploadLog.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

std::mutex reachabilityMutex;
std::function<bool()>& reachabilityTest()
{
    static std::function<bool()> test;
    return test;
}

QByteArray pretty(const QVariantMap& dic)
{
    return QJsonDocument(QJsonObject::fromVariantMap(dic)).toJson(QJsonDocument::Indented);
}

std::optional<QVariantMap> parsed(const std::optional<QByteArray>& bytes)
{
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    return JsonReply::parseObject(*bytes);
}

} // namespace

DVUploadProtocol::DVUploadProtocol(std::optional<QByteArray> body) : dataBody_(std::move(body)) {}

DVUploadProtocol::~DVUploadProtocol() = default;

void DVUploadProtocol::setUploadDelegate(std::weak_ptr<DVUploaderDelegate> delegate)
{
    std::lock_guard guard(mutex_);
    uploadDelegate_ = std::move(delegate);
}

std::shared_ptr<DVUploadTask> DVUploadProtocol::uploadTask() const
{
    std::lock_guard guard(mutex_);
    return uploadTask_;
}

QVariantMap DVUploadProtocol::EtagDic() const
{
    std::lock_guard guard(mutex_);
    return EtagDic_;
}

void DVUploadProtocol::setReachability(std::function<bool()> reachable)
{
    std::lock_guard guard(reachabilityMutex);
    reachabilityTest() = std::move(reachable);
}

DVItemManager* DVUploadProtocol::itemManager() const { return DVFileCacheManager::sharedInstance().itemManager(); }

std::shared_ptr<DVManagedObjectContext> DVUploadProtocol::managedObjectContext() const
{
    DVItemManager* manager = itemManager();
    return manager ? manager->submanagedObjectContext() : nullptr;
}

void DVUploadProtocol::saveChanges()
{
    const auto context = managedObjectContext();
    DVError error;
    if (context && context->hasChanges() && !context->save(&error))
        Log::write(QStringLiteral("上传完成，保存出错：%1").arg(error.description()));
    if (DVItemManager* manager = itemManager())
        manager->saveChanges();
}

DVUploadProtocol::Outcome DVUploadProtocol::perform(HttpRequest request, bool reportProgress)
{
    const auto task = std::make_shared<DVUploadTask>();
    std::shared_ptr<DVUploaderDelegate> delegate;
    {
        std::lock_guard guard(mutex_);
        uploadTask_ = task;
        if (reportProgress)
            delegate = uploadDelegate_.lock();
    }
    const bool progressWanted = delegate && delegate->answersCaculateTheProgress();
    qint64 reported = -1;
    request.progress = [&](qint64 sent, qint64) {
        if (task->isCancelled())
            return false;
        if (progressWanted && sent != reported) {
            reported = sent;
            delegate->caculateTheProgress(sent);
        }
        return true;
    };
    Outcome outcome;
    if (task->isCancelled()) {
        outcome.error = DVError(HttpTransportErrorDomain, HttpTransportError::Cancelled, QStringLiteral("cancelled"));
        return outcome;
    }
    HttpResponse response = HttpTransport::perform(request);
    if (!response.ok()) {
        // The call ends without a response (a cancelled one too).
        outcome.error = DVError(HttpTransportErrorDomain, response.transportError, response.transportDescription);
        return outcome;
    }
    outcome.body = response.body;
    outcome.failed = response.status != 200 && response.status != 201;
    outcome.response = std::move(response);
    return outcome;
}

void DVUploadProtocol::fail(const QString& failureLabel, const Outcome& outcome)
{
    if (!failureLabel.isEmpty())
        UploadLog::failureLine(failureLabel, outcome.response, outcome.error, outcome.body);
    checkDataException(outcome.response || !outcome.body.isEmpty() ? std::optional<QByteArray>(outcome.body) : std::nullopt,
                       outcome.response, outcome.error);
}

void DVUploadProtocol::failWithoutResponse(const QString& failureLabel, const DVError& error)
{
    Outcome outcome;
    outcome.error = error;
    fail(failureLabel, outcome);
}

std::optional<QByteArray> DVUploadProtocol::restCall(const QString& method, const std::optional<QByteArray>& body,
                                                     const QString& startLabel, const QString& failureLabel)
{
    if (!startLabel.isEmpty())
        Log::write(startLine(startLabel));
    HttpRequest request;
    request.url = DVFileServiceRequest::apiUrlWithMethod(method);
    if (request.url.isEmpty()) {
        // An incomplete session: no request is made, and the call fails without a response.
        failWithoutResponse(failureLabel, DVError(HttpTransportErrorDomain, HttpTransportError::BadURL,
                                                  QStringLiteral("the sign-in record is incomplete")));
        return std::nullopt;
    }
    request.method = "POST";
    request.hasBody = body.has_value();
    request.body = body.value_or(QByteArray());
    const Outcome outcome = perform(std::move(request), false);
    if (outcome.failed) {
        fail(failureLabel, outcome);
        return std::nullopt;
    }
    return outcome.body;
}

std::optional<QVariantMap> DVUploadProtocol::restStep(const QString& method, const std::optional<QByteArray>& body,
                                                      const QString& startLabel, const QString& failureLabel)
{
    return parsed(restCall(method, body, startLabel, failureLabel));
}

std::optional<QVariantMap> DVUploadProtocol::requestPreduploadFileWithLength(quint64 length, const QString& sliceMd5)
{
    const QVariantMap body{{QStringLiteral("length"), qint64(length)}, {QStringLiteral("slice_md5"), sliceMd5}};
    return restStep(QStringLiteral("predupload"), JsonReply::compact(body), {}, QStringLiteral("预秒传失败信息"));
}

std::optional<QVariantMap> DVUploadProtocol::requestDuploadWithBodyData(const QByteArray& bodyData)
{
    return restStep(QStringLiteral("dupload"), bodyData, {}, QStringLiteral("秒传失败信息"));
}

std::optional<QVariantMap> DVUploadProtocol::sendPartminsizeRequest()
{
    return restStep(QStringLiteral("osoption"), std::nullopt, QStringLiteral("请求0"), {});
}

std::optional<QVariantMap> DVUploadProtocol::sendInitmultiuploadRequest()
{
    return restStep(QStringLiteral("osinitmultiupload"), dataBody_, QStringLiteral("请求1"), QStringLiteral("校验失败信息1"));
}

std::optional<QVariantMap> DVUploadProtocol::sendUploadpartRequest(const QVariantMap& dic)
{
    return restStep(QStringLiteral("osuploadpart"), pretty(dic), QStringLiteral("请求2"), QStringLiteral("校验失败信息2"));
}

std::optional<QByteArray> DVUploadProtocol::sendPartCompleteRequest(const QVariantMap& dic)
{
    return restCall(QStringLiteral("oscompleteupload"), pretty(dic), QStringLiteral("请求4"), QStringLiteral("校验失败信息4"));
}

std::optional<QVariantMap> DVUploadProtocol::sendFinishedRequest(const QVariantMap& dic)
{
    const auto reply = restStep(QStringLiteral("osendupload"), pretty(dic), QStringLiteral("请求6"), QStringLiteral("校验失败信息6"));
    if (reply)
        Log::write(QStringLiteral("分片上传完成"));
    return reply;
}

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
    // The hand-off runs after the driver's current task on the serial queue has finished.
    std::weak_ptr<DVUploaderDelegate> weak = delegate;
    DVFileCacheManager::sharedInstance().uploadQueue().async([weak, etag] {
        if (const auto target = weak.lock())
            target->sendEtagAndSendNextPart(etag);
    });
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
    if (outcome.failed) {
        fail(label, outcome);
        return std::nullopt;
    }
    return parsed(outcome.body);
}

void DVUploadProtocol::checkDataException(const std::optional<QByteArray>& data, const std::optional<HttpResponse>& response,
                                          const std::optional<DVError>& error)
{
    (void)error;
    clearRunningMarker();
    bool reachable = true;
    {
        std::lock_guard guard(reachabilityMutex);
        reachable = reachabilityTest() ? reachabilityTest()() : NetworkState::hasUsableNetwork();
    }
    if (!reachable) {
        // A record the user paused (1) or deleted (3) meanwhile keeps that status.
        const qint64 status = recordStatus();
        if (status != 1 && status != 3)
            setRecordStatus(0);
        saveChanges();
        Log::write(QStringLiteral("网络连接失败"));
        return;
    }
    if (response && response->status >= 500) {
        setRecordStatus(0);
        saveChanges();
        Log::write(QStringLiteral("服务器错误"));
        return;
    }
    const std::optional<QVariantMap> reply = parsed(data);
    if (!reply || !reply->contains(QStringLiteral("errcode"))) {
        saveChanges();
        return;
    }
    const DVError serverError(DVServerErrorDomain, reply->value(QStringLiteral("errcode")).toLongLong(),
                              reply->value(QStringLiteral("errmsg")).toString());
    reactToServerError(serverError, *reply);
}
