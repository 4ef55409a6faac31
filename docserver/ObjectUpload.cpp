/*
 * Takes the body of a signed PUT into object storage, either as the whole content of an upload or
 * as one part of a multi-part upload. The key alone decides which: destinationOf looks it up
 * before anything else. All refusals that need no body come first; then the body is streamed to a
 * ".part" file while it is counted and hashed, and the file is renamed once its length is
 * accepted. For a part, the length and MD5 are then recorded, and the completion request later
 * compares its tags with these.
 */
#include "docserver/ObjectUpload.h"

#include "docserver/ApiReply.h"
#include "docserver/ContentDigests.h"
#include "docserver/ObjectRequestGate.h"
#include "docserver/ErrorCodes.h"
#include "docserver/MultipartUploads.h"
#include "docserver/PendingUploads.h"
#include "docserver/RequestLog.h"
#include "docserver/ServerContext.h"
#include "docserver/UploadCommit.h"

#include <QCryptographicHash>
#include <QFile>
#include <cstdio>
#include <httplib.h>

namespace ObjectUpload {
namespace {

ApiReply internalError()
{
    return ApiReply::error(500000, QStringLiteral("服务器内部错误。"), QStringLiteral("The content cannot be stored."));
}

// Where a PUT goes: the whole content of an upload, or one part of a multi-part upload.
struct Destination {
    // At most one of whole and part is set. multipart belongs to part and can still be empty when
    // the part's upload is not found, in which case serve answers as for an unknown object.
    std::optional<PendingUpload> whole;
    std::optional<UploadPart> part;
    std::optional<MultipartUpload> multipart;
    QString docid() const { return whole ? whole->docid : multipart ? multipart->upload.docid : QString(); }
};

Destination destinationOf(ServerContext& context, const QString& key)
{
    Destination destination;
    if (!context.objects.isKey(key))
        return destination;
    // Whole uploads are looked up first, so parts are searched only when no pending upload has
    // this key.
    destination.whole = PendingUploads(context.database).byObject(key);
    if (destination.whole)
        return destination;
    MultipartUploads uploads(context.database);
    destination.part = uploads.partByObject(key);
    if (destination.part)
        destination.multipart = uploads.byUploadId(destination.part->uploadid);
    return destination;
}

void serve(ServerContext& context, const httplib::Request& request, httplib::Response& response,
           const httplib::ContentReader& reader)
{
    const QString key = QString::fromStdString(request.matches[1]);
    const Destination destination = destinationOf(context, key);
    LoggedRequest logged{QStringLiteral("file"), QStringLiteral("object"), QStringLiteral("PUT"),
                         queryWithoutParameter(request.target, QStringLiteral("signature")), {}, {}, destination.docid()};
    // This is the length the client announced, not the bytes counted below; -1 tells a missing
    // header from an announced length of 0.
    logged.contentLength = request.has_header("Content-Length") ? QString::fromStdString(request.get_header_value("Content-Length")).toLongLong() : -1;
    context.requestLog.append(logged);

    const auto fault = context.faults.take(QStringLiteral("object.put"), QStringLiteral("file"), destination.docid());
    // The order is fixed by what each step may reveal or change: a request without a valid
    // signature learns nothing about the upload, and no file is opened before all these checks
    // have passed.
    if (ObjectRequestGate::answeredByFault(context, request, response, fault))
        return;
    if (!ObjectRequestGate::signatureHolds(context, request, response, QStringLiteral("PUT"), key))
        return;
    if (!destination.whole && !destination.multipart)
        return ObjectRequestGate::jsonReply(response, ApiReply::error(ErrorCodes::DocumentNotFound, QStringLiteral("文档不存在。"),
                                                   QStringLiteral("No upload goes to this object.")));
    // The numbers are compared as text, so for part 2 both "02" and a missing parameter are
    // refused.
    if (destination.part && QString::fromStdString(request.get_param_value("partnumber")) != QString::number(destination.part->number))
        return ObjectRequestGate::plainReply(response, 403, "The request names another part.\n");
    if (destination.multipart && destination.multipart->ended)
        return ObjectRequestGate::jsonReply(response, UploadCommit::uploadEnded());

    // The whole content must have the announced length; a part, at most the upload's.
    const qint64 limit = destination.whole ? destination.whole->length : destination.multipart->upload.length;
    const QString final = context.objects.pathOf(key);
    // The body goes to a separate file, so when it fails, an object left by an earlier PUT to the
    // same key stays as it was.
    const QString partial = final + QStringLiteral(".part");
    QFile file(partial);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return ObjectRequestGate::jsonReply(response, internalError());
    QCryptographicHash digest(QCryptographicHash::Md5);
    qint64 received = 0;
    bool failed = false;
    reader([&](const char* data, size_t length) {
        // Counting comes before writing, so the file never grows beyond the limit: with a limit of
        // 100 and two pieces of 60 bytes, the second makes 120 and is dropped. Returning false
        // stops the reader.
        received += qint64(length);
        if (received > limit || file.write(data, qint64(length)) != qint64(length)) {
            failed = true;
            return false;
        }
        digest.addData(QByteArrayView(data, qsizetype(length)));
        return true;
    });
    // Closing writes out what is still buffered, so file.error() is asked after it, and the rename
    // needs the bytes handed over.
    file.close();
    // An empty part is only right as the last of several: the part count is size / part size + 1, so a
    // file whose size is a whole multiple of the part size ends with one.
    const bool emptyFirstPart = received == 0 && limit > 0 && (!destination.part || destination.part->number <= 1);
    // A whole content must match exactly, while a part may be shorter than the limit. An empty
    // part 1 passes only for an upload of length 0; with 20 bytes in parts of 10, part 3 is the
    // empty one.
    const bool wrongLength = destination.whole ? received != limit : emptyFirstPart;
    if (failed || wrongLength || file.error() != QFileDevice::NoError) {
        QFile::remove(partial);
        return ObjectRequestGate::jsonReply(response, ApiReply::error(ErrorCodes::InvalidParameter, QStringLiteral("参数错误。"),
                                                   QStringLiteral("The body is not of a length the upload allows (%1 bytes).").arg(limit)));
    }
    // QFile::rename does not replace an existing file, so a repeated PUT has to remove the earlier
    // object first.
    QFile::remove(final);
    if (!QFile::rename(partial, final)) {
        QFile::remove(partial);
        return ObjectRequestGate::jsonReply(response, internalError());
    }
    // A whole content's digests, for a later fast upload, are made in the background, as for a join.
    if (destination.whole)
        ContentDigests::prepare(context, key);
    const QByteArray tag = digest.result().toHex();
    // Recorded after the rename, so that a part known as arrived has its file in place. The tag is
    // stored as lower-case hex without quotes, the form to which the completion brings the
    // client's tags before comparing.
    if (destination.part && !MultipartUploads(context.database).recordArrival(key, received, QString::fromLatin1(tag)))
        return ObjectRequestGate::jsonReply(response, internalError());
    response.status = 200;
    // The content is already stored and recorded; the fault withholds just the header.
    if (fault && fault->kind == Fault::Kind::NoEtag)
        return;
    // HTTP header names ignore case, so both spellings mean the same to a client that follows the
    // standard. The quotes belong to the entity tag's syntax.
    const char* name = fault && fault->kind == Fault::Kind::LowerCaseEtag ? "etag" : "ETag";
    response.set_header(name, ('"' + tag + '"').toStdString());
}

} // namespace

void install(httplib::Server& server, ServerContext& context)
{
    // With a ContentReader handler the library leaves the body unread until serve calls the
    // reader, so a large upload is not gathered in memory.
    server.Put(R"(/v1/object/([0-9A-Za-z]+))",
               [&context](const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader) {
                   serve(context, request, response, reader);
                   if (context.options.verbose)
                       std::fprintf(stderr, "docserver: file object PUT %d\n", response.status);
               });
}

} // namespace ObjectUpload
