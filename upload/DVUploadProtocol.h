#pragma once
// The one implementation of the upload protocol client: every network call of one upload, each
// synchronous on the caller's thread ("uploading.queue"), one call in flight at a time.
//
// - The file service's steps POST to "http[s]://<server>:<file port>/v1/file?method=<m>&userid=..&tokenid=.."
//   (DVFileServiceRequest::apiUrlWithMethod): "predupload" and "dupload" with a compact JSON body,
//   "osoption" without one, "osinitmultiupload" with the body given at creation, "osuploadpart",
//   "oscompleteupload" and "osendupload" with the driver's dictionary as pretty-printed JSON. No header of
//   the client's own.
// - The two object-storage transfers replay a request that the file service handed out ready-signed
//   (AuthRequest::replayableRequest: a PUT for a part, a POST for the completion, http or https only),
//   with "Content-Length" the length of the bytes sent.
// - A call succeeds on HTTP 200 and 201 only. A failed call logs its failure line (never a URL), runs the
//   failure reaction (checkDataException) exactly once and answers nothing. A call that succeeded with a
//   body that is not JSON answers nothing, without a reaction.
// - A part that arrived without an entity tag is a failed call: the driver must never record another
//   part's tag for it.
// - The record and its item are changed only by the failure reaction, in the calling thread's context.
//
// DVUploadRequest (volume uploads) and DVDirectUploadRequest (direct uploads) differ only in their
// record, their start log lines and the failure reaction's record-specific steps.
#include "platform/HttpTransport.h"
#include "session/DVError.h"
#include "upload/DVUploadTask.h"
#include "upload/DVUploaderDelegate.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class DVItemManager;
class DVManagedObjectContext;

class DVUploadProtocol {
public:
    virtual ~DVUploadProtocol();
    DVUploadProtocol(const DVUploadProtocol&) = delete;
    DVUploadProtocol& operator=(const DVUploadProtocol&) = delete;

    // ---- the steps, in the order the drivers call them ----
    // "predupload": {"length", "slice_md5"}.
    std::optional<QVariantMap> requestPreduploadFileWithLength(quint64 length, const QString& sliceMd5);
    std::optional<QVariantMap> requestDuploadWithBodyData(const QByteArray& bodyData);
    std::optional<QVariantMap> sendPartminsizeRequest();
    std::optional<QVariantMap> sendInitmultiuploadRequest();
    std::optional<QVariantMap> sendUploadpartRequest(const QVariantMap& dic);
    // The transfer of one part with the request of the "osuploadpart" reply ("authrequests" before
    // "authrequest"). Success reaches the delegate through sendEtagAndSendNextPart, as a new task on
    // "uploading.queue". cacheUrl is not read.
    void sendAuthRequest(const QVariantMap& uploadPartReply, const QByteArray& bodyData, const QString& cacheUrl = {});
    // The raw reply of "oscompleteupload" (empty bytes when it has no body).
    std::optional<QByteArray> sendPartCompleteRequest(const QVariantMap& dic);
    // The send of the completion body with the "authrequest" of the reply's JSON part.
    std::optional<QVariantMap> sendPartsFinishRequest(const QVariantMap& jsonPart, const QByteArray& bodyData);
    // The HTTP status with which object storage itself (a 4xx that is no reply of the document server)
    // refused the last completion: the parts it holds will never join. 0 when it did not refuse.
    long completionRefusal() const { return completionRefusal_.load(); }
    std::optional<QVariantMap> sendFinishedRequest(const QVariantMap& dic);

    // ---- state ----
    void setUploadDelegate(std::weak_ptr<DVUploaderDelegate> delegate);
    // The task of the latest call (nullptr before the first); the transfer window cancels it.
    std::shared_ptr<DVUploadTask> uploadTask() const;
    // Cancels the call in flight and every later call of this client, so that a call begun just after a
    // pause is cancelled too. Any thread.
    void cancelCalls();
    // {"Etag": tag of the last part that returned one}; empty before.
    QVariantMap EtagDic() const;

    // ---- the failure reaction ----
    // data: the reply body; response: the reply (nullopt when none came); error: the transport's error.
    void checkDataException(const std::optional<QByteArray>& data, const std::optional<HttpResponse>& response,
                            const std::optional<DVError>& error);
    // Ends the upload as failed with the error of the catalogue.
    virtual void dealUploadFileWithError(const DVError& error) = 0;
    // Saves the calling thread's context, then the item store; a failed save is logged.
    void saveChanges();
    // The item store's context of the calling thread.
    std::shared_ptr<DVManagedObjectContext> managedObjectContext() const;

    // Whether the internet connection is reachable, asked first by every failure reaction. Replaceable
    // for tests; nullptr puts back the machine's network state.
    static void setReachability(std::function<bool()> reachable);
    static bool isReachable();

protected:
    explicit DVUploadProtocol(std::optional<QByteArray> body);

    DVItemManager* itemManager() const;
    // The start line of a step: the label ("请求2"), with the direct client's local path.
    virtual QString startLine(const QString& label) const = 0;
    // Failure reaction, step 1: the queue may start another upload.
    virtual void clearRunningMarker() = 0;
    // The record's status, read afresh in the calling thread's context; setRecordStatus changes it there.
    virtual qint64 recordStatus() = 0;
    virtual void setRecordStatus(qint64 status) = 0;
    // Failure reaction, steps 6 to 8: the reaction to the server's error code.
    virtual void reactToServerError(const DVError& serverError, const QVariantMap& reply) = 0;
    // The real-name reaction (403179), shared; the subclass adds its own steps through these.
    void showAuthenticationFailure(const QString& logPath);

private:
    struct Outcome {
        bool failed = true;
        QByteArray body;
        std::optional<HttpResponse> response;
        std::optional<DVError> error;
    };
    // One call: the task, the transfer, the success test. progress gets the bytes sent (part transfers).
    Outcome perform(HttpRequest request, bool reportProgress);
    // One file-service step. failureLabel empty: the step logs no failure line.
    std::optional<QByteArray> restCall(const QString& method, const std::optional<QByteArray>& body,
                                       const QString& startLabel, const QString& failureLabel);
    std::optional<QVariantMap> restStep(const QString& method, const std::optional<QByteArray>& body,
                                        const QString& startLabel, const QString& failureLabel);
    // The request for a handed-out array, or a failed call (no response) when it cannot be sent.
    std::optional<HttpRequest> objectRequest(const QVariantList& array, const QByteArray& method, const QByteArray& body,
                                             const QString& failureLabel);
    void fail(const QString& failureLabel, const Outcome& outcome);
    void failWithoutResponse(const QString& failureLabel, const DVError& error);

    const std::optional<QByteArray> dataBody_;
    mutable std::mutex mutex_;
    std::weak_ptr<DVUploaderDelegate> uploadDelegate_;
    std::shared_ptr<DVUploadTask> uploadTask_;
    bool callsCancelled_ = false;
    QVariantMap EtagDic_;
    std::atomic<long> completionRefusal_{0};
};
