/*
 * Makes the server calls of an upload's steps and hands back a parsed reply, raw bytes or nothing.
 * A step passes its body and log labels through restStep or restCall to perform, which runs one
 * transport call under a task of its own. A failed call goes to fail, which logs it under its
 * label and passes body, response and error to checkDataException. Cancelling works across
 * threads: mutex_ guards the current task and a flag that also stops later calls. Reachability is
 * shared by all clients, under a separate mutex.
 */
#include "upload/DVUploadProtocol.h"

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
    // Built on the first call, so a caller running during static initialisation finds it ready.
    static std::function<bool()> test;
    return test;
}

QByteArray pretty(const QVariantMap& dic)
{
    return QJsonDocument(QJsonObject::fromVariantMap(dic)).toJson(QJsonDocument::Indented);
}

std::optional<QVariantMap> parsed(const std::optional<QByteArray>& bytes)
{
    // A successful call with an empty body therefore looks the same to a step's caller as a failed
    // one: no reply.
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

void DVUploadProtocol::cancelCalls()
{
    std::shared_ptr<DVUploadTask> task;
    {
        std::lock_guard guard(mutex_);
        // Nothing here clears the flag, so a cancel that falls between two calls still stops the
        // next one, and the client cannot be used again.
        callsCancelled_ = true;
        task = uploadTask_;
    }
    // Cancelled outside the lock, on a shared copy that keeps the task alive even if perform
    // replaces it meanwhile.
    if (task)
        task->cancel();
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

bool DVUploadProtocol::isReachable()
{
    std::lock_guard guard(reachabilityMutex);
    // The test runs with the mutex held, so it must not call setReachability or isReachable
    // itself. An empty function brings back the NetworkState check.
    return reachabilityTest() ? reachabilityTest()() : NetworkState::hasUsableNetwork();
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
    // A failed save is only logged; the manager's own save follows in either case.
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
        // The task is published and the flag read under one lock: a cancel either finds this task
        // or has already set the flag, so it cannot slip between the two.
        if (callsCancelled_)
            task->cancel();
        // The strong reference keeps the delegate alive until the call returns; one that has
        // already gone just means no progress.
        if (reportProgress)
            delegate = uploadDelegate_.lock();
    }
    const bool progressWanted = delegate && delegate->answersCaculateTheProgress();
    // Starts at -1 so that a first count of 0 is reported; repeats are dropped, so 0, 0, 4096,
    // 4096 gives two reports.
    qint64 reported = -1;
    // Captures locals by reference, so it must not be called after perform returns. It answers
    // false once the task is cancelled, which is how a cancel meets a running transfer.
    request.progress = [&](qint64 sent, qint64, qint64) {
        if (task->isCancelled())
            return false;
        if (progressWanted && sent != reported) {
            reported = sent;
            delegate->caculateTheProgress(sent);
        }
        return true;
    };
    Outcome outcome;
    // Cancelled before the start: the transport is not touched. Like the transport failure below,
    // this return leaves failed at its initial value, which restCall relies on.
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
    // Only 200 and 201 succeed; a 204, for example, counts as failed, with its body and response
    // kept for fail.
    outcome.failed = response.status != 200 && response.status != 201;
    outcome.response = std::move(response);
    return outcome;
}

void DVUploadProtocol::fail(const QString& failureLabel, const Outcome& outcome)
{
    if (!failureLabel.isEmpty())
        UploadLog::failureLine(failureLabel, outcome.response, outcome.error, outcome.body);
    // With a response the body is passed even when empty; none is passed only when there is
    // neither a response nor any bytes.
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
    // Checked before perform, so no task is made for such a call.
    if (request.url.isEmpty()) {
        // An incomplete session: no request is made, and the call fails without a response.
        failWithoutResponse(failureLabel, DVError(HttpTransportErrorDomain, HttpTransportError::BadURL,
                                                  QStringLiteral("the sign-in record is incomplete")));
        return std::nullopt;
    }
    request.method = "POST";
    // Keeps "no body" apart from "empty body": an absent one gives false, an empty array gives
    // true.
    request.hasBody = body.has_value();
    request.body = body.value_or(QByteArray());
    // No progress is asked for: these bodies are step messages, and their bytes must not be
    // counted as the file's.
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
    // None can mean a failed call, an empty body or bytes that gave no object; only the first has
    // been through fail.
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
    // Sent without a body. The empty failure label drops the log line only; checkDataException
    // still sees a failure.
    return restStep(QStringLiteral("osoption"), std::nullopt, QStringLiteral("请求0"), {});
}

std::optional<QVariantMap> DVUploadProtocol::sendInitmultiuploadRequest()
{
    // The one step here that sends the body given to the constructor; the others take theirs as an
    // argument or have none.
    return restStep(QStringLiteral("osinitmultiupload"), dataBody_, QStringLiteral("请求1"), QStringLiteral("校验失败信息1"));
}

std::optional<QVariantMap> DVUploadProtocol::sendUploadpartRequest(const QVariantMap& dic)
{
    return restStep(QStringLiteral("osuploadpart"), pretty(dic), QStringLiteral("请求2"), QStringLiteral("校验失败信息2"));
}

std::optional<QByteArray> DVUploadProtocol::sendPartCompleteRequest(const QVariantMap& dic)
{
    // Returned unparsed, so a success with an empty body gives an empty array rather than none,
    // unlike the steps that go through restStep.
    return restCall(QStringLiteral("oscompleteupload"), pretty(dic), QStringLiteral("请求4"), QStringLiteral("校验失败信息4"));
}

std::optional<QVariantMap> DVUploadProtocol::sendFinishedRequest(const QVariantMap& dic)
{
    const auto reply = restStep(QStringLiteral("osendupload"), pretty(dic), QStringLiteral("请求6"), QStringLiteral("校验失败信息6"));
    // Logged only for a reply that parsed; a successful status with an empty body writes no such
    // line.
    if (reply)
        Log::write(QStringLiteral("分片上传完成"));
    return reply;
}
