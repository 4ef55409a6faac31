/*
 * Moves whole files between an item's cache file and the object store, with the file service as
 * broker: it is asked first and answers with a ready-signed request, which is then sent to the
 * store. An upload needs three calls in order, osbeginupload, the object request and osendupload,
 * and the item is changed only after the last. downloadWithError marks the item with sync state 2
 * and returns once the transfer is handed over; its completion handler settles the state later.
 * The direct downloads leave the sync state alone. Both item downloads first refuse an item with
 * unsent content.
 */
#include "cache/DVFileTransmission.h"

#include "cache/AuthRequest.h"
#include "cache/DVFileCacheManager.h"
#include "cache/DVFileDownloader.h"
#include "cache/DVFileServiceRequest.h"
#include "cache/DVObjectDownload.h"
#include "platform/HttpTransport.h"
#include "platform/Log.h"
#include "session/ErrorMessage.h"
#include "session/JsonReply.h"
#include "session/ServerErrorReply.h"
#include "store/DVItemManager.h"
#include "store/UnsentContent.h"

#include <QFile>
#include <cerrno>

namespace {

constexpr int uploadTimeoutSeconds = 180;
constexpr qint64 hugeBytes = 100LL * 1024 * 1024;

void fail(std::optional<DVError>* out, const DVError& error)
{
    if (out)
        *out = error;
}

// The item's sync state back to what it was, unless someone else changed it meanwhile.
void putStateBack(const std::shared_ptr<DVItem>& item, qint64 ours, qint64 previous)
{
    // An item without a context is left as it is. The refresh comes before the compare, so the
    // test sees a state set elsewhere: with ours 2 and previous 3, an item now at 1 stays at 1.
    const std::shared_ptr<DVManagedObjectContext> context = item->managedObjectContext();
    if (!context)
        return;
    context->refreshObject(item, true);
    if (item->syncState() == ours)
        item->setSyncState(previous);
}

// Saves the item's context and then lets the item manager save too. A null item, one without a
// context or a context without changes ends it early, so callers may use it after any step. A
// failed save is logged and not reported back.
void saveOf(const std::shared_ptr<DVItem>& item)
{
    const std::shared_ptr<DVManagedObjectContext> context = item ? item->managedObjectContext() : nullptr;
    if (!context || !context->hasChanges())
        return;
    DVError error;
    if (!context->save(&error))
        Log::write(QStringLiteral("ERROR: saving %1 failed: %2").arg(item->displayPath(), error.description()));
    if (DVItemManager* manager = context->itemManager())
        manager->saveChanges();
}

} // namespace

std::shared_ptr<DVFileTransmission> DVFileTransmission::transmission()
{
    return std::make_shared<DVFileTransmission>();
}

std::shared_ptr<DVFileTransmission> DVFileTransmission::transmissionWithFile(const std::shared_ptr<DVItem>& file)
{
    if (!file)
        return nullptr;
    auto transmission = std::make_shared<DVFileTransmission>();
    transmission->setFile(file);
    return transmission;
}

QString DVFileTransmission::apiUrlWithMethod(const QString& method) const
{
    return DVFileServiceRequest::apiUrlWithMethod(method);
}

std::optional<QByteArray> DVFileTransmission::sendWithMethod(const QByteArray& method, const QString& url,
                                                             const std::optional<QByteArray>& body,
                                                             std::optional<DVError>* error)
{
    // apiUrlWithMethod gives an empty URL for an unusable sign-in record, so its result can be
    // passed in unchecked and ends here as BadURL.
    if (url.isEmpty()) {
        fail(error, DVError(HttpTransportErrorDomain, HttpTransportError::BadURL, QStringLiteral("no URL")));
        return std::nullopt;
    }
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.hasBody = body.has_value();
    request.body = body.value_or(QByteArray());
    const HttpResponse response = HttpTransport::perform(request);
    if (!response.ok()) {
        Log::write(QStringLiteral("error:%1-->url:%2").arg(response.transportDescription, HttpTransport::urlWithoutQuery(url)));
        fail(error, DVError(HttpTransportErrorDomain, response.transportError, response.transportDescription));
        return std::nullopt;
    }
    // A refusal fills *error and still hands back the reply, so a returned value does not mean
    // success: callers must look at *error first, as setupMinSize does. Only a transport failure
    // or an empty URL gives no value.
    if (const std::optional<DVError> refusal = ServerErrorReply::errorForReply(response.body, response.status, false)) {
        Log::write(QStringLiteral("ERROR: Send request by error:%1").arg(QString::fromUtf8(response.body)));
        fail(error, DVError(refusal->domain(), refusal->code(), refusal->description()));
    } else if (error) {
        error->reset();
    }
    return response.body;
}

void DVFileTransmission::setupMinSize()
{
    std::optional<DVError> error;
    const std::optional<QByteArray> reply = sendWithMethod("POST", apiUrlWithMethod(QStringLiteral("ospartminsize")), std::nullopt, &error);
    if (error || !reply)
        return;
    const std::optional<QVariantMap> object = JsonReply::parseObject(*reply);
    const QVariant size = object ? object->value(QStringLiteral("size")) : QVariant();
    // Only a JSON number counts. A missing size, or one sent as a string such as "4096", leaves
    // minSize_ at its former value, 0 at first.
    if (size.typeId() == QMetaType::Double || size.typeId() == QMetaType::LongLong || size.typeId() == QMetaType::Int)
        minSize_ = size.toLongLong();
}

bool DVFileTransmission::uploadWithInfomation(const QVariantMap& description, const QByteArray& data,
                                              std::optional<DVError>* error)
{
    HttpRequest request;
    QString why;
    if (!AuthRequest::replayableRequest(description, {QByteArrayLiteral("PUT"), QByteArrayLiteral("POST")},
                                        {QByteArrayLiteral("content-length")}, &request, &why)) {
        Log::write(QStringLiteral("ERROR: the ready-signed request is not sent: %1").arg(why));
        fail(error, ErrorMessage::errorForUploadInvalidPathName(file_ ? file_->name() : QString()));
        return false;
    }
    request.body = data;
    request.hasBody = true;
    request.connectTimeoutSeconds = uploadTimeoutSeconds;
    request.idleTimeoutSeconds = uploadTimeoutSeconds;
    const HttpResponse response = HttpTransport::perform(request);
    if (!response.ok()) {
        Log::write(QStringLiteral("ERROR: the upload of %1 failed: %2").arg(file_->displayPath(), response.transportDescription));
        fail(error, DVError(HttpTransportErrorDomain, response.transportError, response.transportDescription));
        return false;
    }
    const std::optional<QVariantMap> reply = JsonReply::parseObject(response.body);
    // An errcode in the reply is looked for before the status, so it counts as a failure even with
    // status 200 and gives the caller the more exact error.
    if (reply && reply->contains(QStringLiteral("errcode"))) {
        fail(error, DVError(DVServerErrorDomain, reply->value(QStringLiteral("errcode")).toLongLong(),
                            reply->value(QStringLiteral("causemsg")).toString()));
        return false;
    }
    if (response.status < 200 || response.status > 299) {
        fail(error, ServerErrorReply::errorForHttpStatus(response.status));
        return false;
    }
    return true;
}

// Closes the upload that osbeginupload opened, with the docid and rev of its reply. The content of
// the answer is not used: a JSON object without an error counts as success.
bool DVFileTransmission::endUploadWithError(const QString& docid, const QString& rev, std::optional<DVError>* error)
{
    return DVFileServiceRequest::post(QStringLiteral("osendupload"),
                                      QVariantMap{{QStringLiteral("docid"), docid}, {QStringLiteral("rev"), rev}}, error)
        .has_value();
}

bool DVFileTransmission::uploadWithError(std::optional<DVError>* error)
{
    if (!file_) {
        fail(error, ErrorMessage::errorForInvalidPath());
        return false;
    }
    QFile content(file_->backupPath());
    if (!content.open(QIODevice::ReadOnly)) {
        Log::write(QStringLiteral("ERROR: the cache file of %1 cannot be read").arg(file_->displayPath()));
        fail(error, DVError(NSPOSIXErrorDomain, ENOENT, ErrorMessage::errorForUploadInvalidPathName(file_->name()).description()));
        return false;
    }
    // The file is mapped, not copied: the request sends straight from the mapping.
    const qint64 length = content.size();
    // A zero-length map would fail, so an empty file skips it and is uploaded as an empty body.
    uchar* mapped = length > 0 ? content.map(0, length) : nullptr;
    if (length > 0 && !mapped) {
        fail(error, DVError(NSPOSIXErrorDomain, EIO, ErrorMessage::errorForUploadInvalidPathName(file_->name()).description()));
        return false;
    }
    // fromRawData copies nothing and owns nothing: data is valid only while content exists, since
    // destroying the QFile removes the mapping. The requests below must therefore finish inside
    // this function.
    const QByteArray data = mapped ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), qsizetype(length)) : QByteArray();

    QVariantMap body{{QStringLiteral("length"), length},
                     {QStringLiteral("ondup"), 3},
                     {QStringLiteral("reqhost"), DVFileServiceRequest::serverAddress()}};
    // An item with an identifier is uploaded as a new revision of that document. Without one it is
    // new to the server, so the request names the parent's identifier and the file name instead.
    const QString identifier = file_->identifier();
    if (!identifier.isEmpty()) {
        body.insert(QStringLiteral("docid"), identifier);
    } else {
        const std::shared_ptr<DVItem> parent = file_->parent();
        body.insert(QStringLiteral("docid"), parent ? parent->identifier() : QString());
        body.insert(QStringLiteral("name"), file_->name());
    }
    const std::optional<QVariantMap> begun = DVFileServiceRequest::post(QStringLiteral("osbeginupload"), body, error);
    if (!begun)
        return false;
    const QString docid = begun->value(QStringLiteral("docid")).toString();
    const QString rev = begun->value(QStringLiteral("rev")).toString();
    const QVariantMap request = AuthRequest::dictionaryWithAuthRequestArray(begun->value(QStringLiteral("authrequest")).toList());
    if (docid.isEmpty() || request.isEmpty()) {
        Log::write(QStringLiteral("ERROR: the osbeginupload reply for %1 is incomplete").arg(file_->displayPath()));
        fail(error, ErrorMessage::errorForUploadInvalidPathName(file_->name()));
        return false;
    }
    // The || keeps the order: osendupload is sent only after the store has taken the data. Either
    // failure returns with the item's identifier, rev and state as they were.
    if (!uploadWithInfomation(request, data, error) || !endUploadWithError(docid, rev, error))
        return false;

    // The server holds the content now: the item takes the document's identity at the new revision.
    if (docid != identifier)
        file_->setIdentifier(docid);
    file_->setRev(rev);
    file_->setSyncState(3);
    if (!file_->path().isNull())
        file_->setPath(QString());
    if (const std::shared_ptr<DVManagedObjectContext> context = file_->managedObjectContext())
        DVFileCacheManager::sharedInstance().makeFileCacheInitValue(QStringLiteral("1"), file_, context);
    if (error)
        error->reset();
    return true;
}

bool DVFileTransmission::uploadWithBlock(std::optional<DVError>* error)
{
    const std::shared_ptr<DVManagedObjectContext> context = file_ ? file_->managedObjectContext() : nullptr;
    if (!context) {
        fail(error, ErrorMessage::errorForInvalidPath());
        return false;
    }
    bool uploaded = false;
    // performBlockAndWait returns after the block has run, so capturing uploaded and error by
    // reference is sound. The save follows on success and failure alike; the result tells of the
    // upload only.
    context->performBlockAndWait([&] { uploaded = uploadWithError(error); });
    saveOf(file_);
    return uploaded;
}

bool DVFileTransmission::downloadWithError(std::optional<DVError>* error)
{
    if (!file_) {
        fail(error, ErrorMessage::errorForInvalidPath());
        return false;
    }
    const qint64 previous = file_->syncState();
    if (previous == 2) {
        Log::write(QStringLiteral("NOTE: %1 is being transferred; no download is started").arg(file_->displayPath()));
        return false;
    }
    // Content not yet on the server exists only in the cache file, so downloading over it would
    // lose it.
    if (UnsentContent::holdsUnsentContent(file_)) {
        Log::write(QStringLiteral("WARRING: %1 holds content not yet uploaded; it is not downloaded over").arg(file_->displayPath()));
        fail(error, ErrorMessage::errorForDownload());
        return false;
    }
    // Saved before the request blocks, so the item already shows state 2 and a second call for it
    // stops at the check above.
    file_->setSyncState(2);
    saveOf(file_);
    const std::optional<QVariantMap> reply = DVFileServiceRequest::post(
        QStringLiteral("osdownload"), QVariantMap{{QStringLiteral("docid"), file_->identifier()}}, error);
    if (!reply) {
        // After a failed call an item that was at 3 returns to 3 and any other state becomes 1: 0
        // gives 1, 3 gives 3.
        putStateBack(file_, 2, previous == 3 ? 3 : 1);
        saveOf(file_);
        return false;
    }
    if (reply->value(QStringLiteral("name")).toString() != file_->name()) {
        // Another document than the item: nothing is downloaded.
        Log::write(QStringLiteral("WARRING: the server names another file than %1; nothing is downloaded").arg(file_->displayPath()));
        putStateBack(file_, 2, previous);
        saveOf(file_);
        fail(error, ErrorMessage::errorForDownload());
        return false;
    }
    const QVariantMap request = AuthRequest::dictionaryWithAuthRequestArray(reply->value(QStringLiteral("authrequest")).toList());
    const QString servedRev = reply->value(QStringLiteral("rev")).toString();
    DVItemManager* manager = file_->managedObjectContext() ? file_->managedObjectContext()->itemManager() : nullptr;
    // The handler gets the object id, not the item: it runs later on the main thread and has to
    // look the item up in the context that belongs there.
    const DVObjectID objectID = file_->objectID();
    fileDownloader_ = DVFileDownloader::downloaderWithFile(file_);
    fileDownloader_->downloadWithInfomation(request, [manager, objectID, previous, servedRev](const std::optional<DVError>& failure) {
        // The main thread: the item again, in its context.
        const std::shared_ptr<DVManagedObjectContext> context = manager ? manager->submanagedObjectContext() : nullptr;
        const std::shared_ptr<DVItem> item = context ? context->objectWithIDAs<DVItem>(objectID) : nullptr;
        if (!item)
            return;
        if (failure) {
            Log::write(QStringLiteral("ERROR: the download of %1 failed: %2").arg(item->displayPath(), failure->debugDescription()));
            putStateBack(item, 2, previous == 3 ? 3 : 1);
        } else {
            putStateBack(item, 2, 3);
            // putStateBack may have left a state set by someone else, and the item may have moved
            // to another revision during the transfer. With servedRev "A" and the item now at "B"
            // makeFileCacheInitValue is not called; an empty servedRev counts as a match.
            if (item->syncState() == 3 && (servedRev.isEmpty() || servedRev == item->rev()))
                DVFileCacheManager::sharedInstance().makeFileCacheInitValue(QStringLiteral("1"), item, context);
        }
        saveOf(item);
    });
    if (error)
        error->reset();
    return true;
}

bool DVFileTransmission::downloadWithInfomation(const QVariantMap& request, std::optional<DVError>* error)
{
    if (!file_ || file_->backupPath().isEmpty()) {
        fail(error, ErrorMessage::errorForDownload());
        return false;
    }
    if (UnsentContent::holdsUnsentContent(file_)) {
        fail(error, ErrorMessage::errorForDownload());
        return false;
    }
    // Runs on the calling thread. The replace check is asked again under the item's lock just
    // before the rename, since the test above may be outdated by then. The empty name makes a
    // download that cannot be put in place keep the cache file's own name.
    const DVObjectDownload::Outcome outcome = DVObjectDownload::downloadToPath(
        request, file_->backupPath(), file_->objectID().key(), {}, UnsentContent::replaceCheckFor(file_));
    if (outcome.error) {
        fail(error, *outcome.error);
        return false;
    }
    if (error)
        error->reset();
    return true;
}

std::optional<QByteArray> DVFileTransmission::downloadDataWithInfomation(const QVariantMap& description,
                                                                         std::optional<DVError>* error)
{
    HttpRequest request;
    QString why;
    if (!AuthRequest::replayableRequest(description, {QByteArrayLiteral("GET")}, {}, &request, &why)) {
        Log::write(QStringLiteral("ERROR: the ready-signed request is not sent: %1").arg(why));
        fail(error, ErrorMessage::errorForDownload());
        return std::nullopt;
    }
    const HttpResponse response = HttpTransport::perform(request);
    if (!response.ok()) {
        fail(error, DVError(HttpTransportErrorDomain, response.transportError, response.transportDescription));
        return std::nullopt;
    }
    // A 206 carries only part of the object, so it is refused although it lies in the 2xx range.
    if (response.status < 200 || response.status > 299 || response.status == 206) {
        Log::write(QStringLiteral("ERROR: the object store answered status %1").arg(response.status));
        fail(error, ErrorMessage::errorForDownload());
        return std::nullopt;
    }
    if (error)
        error->reset();
    // An empty object gives no value but also no error, so callers tell it from a failure by
    // *error.
    if (response.body.isEmpty())
        return std::nullopt;
    return response.body;
}

bool DVFileTransmission::numberIsHuge(qint64 number)
{
    return number >= hugeBytes;
}

bool DVFileTransmission::privateSaveChanges(DVError* error)
{
    // Without a file or a context it falls back to the manager that already exists; with no
    // manager at all the result is false and *error stays as it was.
    const std::shared_ptr<DVManagedObjectContext> context = file_ ? file_->managedObjectContext() : nullptr;
    DVItemManager* manager = context ? context->itemManager() : DVItemManager::existingManager();
    return manager && manager->saveChanges(error);
}
