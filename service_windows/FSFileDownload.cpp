/*
 * Downloads a page's document in four hops between threads: the request is fetched on the global
 * queue, the save dialog opens on the main thread, the transfer runs on the global queue again,
 * and a failure alert goes back to the main thread. What passes between the hops is the request
 * description, a plain map captured by value. It is checked when it arrives and once more when it
 * is turned into the request that is sent. Failures before and after the dialog end in the same
 * alert, with the reason only in the log.
 */
#include "service_windows/FSFileDownload.h"

#include "cache/AuthRequest.h"
#include "cache/DVFileServiceRequest.h"
#include "platform/Dispatch.h"
#include "platform/HttpTransport.h"
#include "platform/Log.h"
#include "service_windows/FSSavePanel.h"
#include "service_windows/FSPageObject.h"
#include "session/DVAlert.h"
#include "session/ErrorMessage.h"

#include <QPointer>
#include <QSaveFile>
#include <QWidget>

namespace FSFileDownload {

std::optional<QVariantMap> requestDescription(const QString& docid)
{
    std::optional<DVError> error;
    const std::optional<QVariantMap> reply =
        DVFileServiceRequest::post(QStringLiteral("osdownload"), QVariantMap{{QStringLiteral("docid"), docid}}, &error);
    if (!reply) {
        Log::write(QStringLiteral("ERROR: no download request for a document of a web page: %1")
                       .arg(error ? error->description() : QString()));
        return std::nullopt;
    }
    const QVariant authRequest = reply->value(QStringLiteral("authrequest"));
    const QVariantMap description = authRequest.typeId() == QMetaType::QVariantList
                                        ? AuthRequest::dictionaryWithAuthRequestArray(authRequest.toList())
                                        : QVariantMap();
    // This request is built only to prove that the description can be sent, so that the user is
    // not asked for a file name in vain. It is then dropped, and saveToFile builds its own.
    HttpRequest request;
    // This text is logged when the description is empty, because the check that would put its own
    // reason here is then not run.
    QString why = QStringLiteral("the reply holds no authrequest of two elements or more");
    if (description.isEmpty() || !AuthRequest::replayableRequest(description, {QByteArrayLiteral("GET")}, {}, &request, &why)) {
        Log::write(QStringLiteral("ERROR: the download request of a web page's document is not sent: %1").arg(why));
        return std::nullopt;
    }
    return description;
}

bool saveToFile(const QVariantMap& description, const QString& path)
{
    HttpRequest request;
    QString why;
    if (!AuthRequest::replayableRequest(description, {QByteArrayLiteral("GET")}, {}, &request, &why)) {
        Log::write(QStringLiteral("ERROR: the download request is not sent: %1").arg(why));
        return false;
    }
    // The bytes go to a temporary file beside the target; without commit() it is removed.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        Log::write(QStringLiteral("ERROR: the download cannot be written beside %1: %2").arg(path, file.errorString()));
        return false;
    }
    qint64 received = 0;
    bool writeFailed = false;
    // Only the whole object counts; an error page is not even taken in.
    const auto success = [](long status) { return status >= 200 && status <= 299 && status != 206; };
    request.responseStarted = [&success](long status, const HttpHeaders&) { return success(status); };
    // The callbacks hold references to this function's locals, so they must not be called after it
    // returns. A short write counts as a failure and is remembered in writeFailed, so that the log
    // can tell it from a network error.
    request.bodySink = [&](const char* data, size_t size) {
        if (file.write(data, qint64(size)) != qint64(size)) {
            writeFailed = true;
            return false;
        }
        received += qint64(size);
        return true;
    };
    const HttpResponse response = HttpTransport::perform(request);
    const QByteArray announced = response.header("content-length").trimmed();
    // Without a content-length there is nothing to compare and the size is taken as right. With
    // 1000 announced and 600 received, the transfer is cut and refused; a header that is no number
    // reads as 0 and so fits only an empty body.
    const bool complete = announced.isEmpty() || announced.toLongLong() == received;
    // The status is tested again here because the verdict must not depend on whether the callbacks
    // ran.
    if (writeFailed || !response.ok() || !success(response.status) || !complete) {
        Log::write(QStringLiteral("ERROR: the download to %1 failed (status %2, %3 bytes%4); nothing is written")
                       .arg(path)
                       .arg(response.status)
                       .arg(received)
                       .arg(writeFailed ? QStringLiteral(", a write failed") : QString()));
        file.cancelWriting();
        return false;
    }
    // Until this succeeds, the target still has its old content. The final rename can fail even
    // after every byte was written, so its result decides what the caller is told.
    if (!file.commit()) {
        Log::write(QStringLiteral("ERROR: the download could not be put at %1: %2").arg(path, file.errorString()));
        return false;
    }
    Log::write(QStringLiteral("NOTE: a document of %1 bytes was downloaded to %2").arg(received).arg(path));
    return true;
}

void showDownloadAlert()
{
    Dispatch::mainAsync([] { DVAlert::defaultDVAlertWithShowsSuppressionButton(false, ErrorMessage::errorForDownload()).beginModal(); });
}

void doFileDownload(QWidget* window, const QVariantMap& object)
{
    const QString docid = FSPageObject::documentID(object);
    if (docid.isEmpty()) {
        Log::write(QStringLiteral("NOTE: a web page asked for a download without a document id; ignored"));
        return;
    }
    const QString name = FSPageObject::text(object, QStringLiteral("name"));
    // The window is held by a QPointer because it may be destroyed while the server is asked; the
    // pointer then reads as null instead of dangling.
    Dispatch::globalAsync([window = QPointer<QWidget>(window), docid, name] {
        const std::optional<QVariantMap> description = requestDescription(docid);
        Dispatch::mainAsync([window, name, description] {
            if (!description) {
                showDownloadAlert();
                return;
            }
            // A window that is hidden but not yet destroyed counts as closed too. This way out
            // shows no alert, since nothing failed.
            if (!window || !window->isVisible())
                return; // the page's window closed meanwhile
            FSSavePanel::begin(window, name, [description](const QString& path) {
                Dispatch::globalAsync([description, path] {
                    // The description can be dereferenced without a test: the dialog is reached
                    // only when it holds a value.
                    if (!saveToFile(*description, path))
                        showDownloadAlert();
                });
            });
        });
    });
}

} // namespace FSFileDownload
