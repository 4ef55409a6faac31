/*
 * Answers the requests by which a client avoids sending a known content or sends a new one in
 * parts. On the fast path predupload gives a cheap hint and dupload then links the stored object
 * to the target. On the other path initMultiUpload records an upload, and uploadPart and
 * completeUpload find it again through runningUpload by the ids the client sends back. No file
 * bytes pass through these handlers: they hand out signed requests that the client sends itself.
 * Database state carries an upload from one call to the next.
 */
#include "docserver/MultipartHandlers.h"

#include "docserver/ContentDigests.h"
#include "docserver/DocumentAccess.h"
#include "docserver/ErrorCodes.h"
#include "docserver/Identifiers.h"
#include "docserver/MultipartUploads.h"
#include "docserver/ObjectRequest.h"
#include "docserver/ServerContext.h"
#include "docserver/ServiceRouter.h"
#include "docserver/UploadCommit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace MultipartHandlers {
namespace {

ApiReply invalid(const QString& why) { return DocumentErrors::invalidParameter(why); }

ApiReply noSuchUpload()
{
    return ApiReply::error(ErrorCodes::DocumentNotFound, QStringLiteral("文档不存在。"),
                           QStringLiteral("No multi-part upload of this document, revision and upload id."));
}

// A missing length, a string or a fraction becomes -1, so the callers' single test for a negative
// value refuses these too. A length of 0 passes.
qint64 lengthOf(const ApiCall& call) { return call.body.value(QStringLiteral("length")).toInteger(-1); }

ApiReply predupload(ServerContext& context, const ApiCall& call)
{
    const qint64 length = lengthOf(call);
    const QString slice = call.text("slice_md5").toUpper();
    if (length < 0 || slice.isEmpty())
        return invalid(QStringLiteral("\"length\" and \"slice_md5\" are needed."));
    // A match is only a hint, since the slice covers the start of the content. Two files of
    // 300,000 bytes that differ only in the last byte share length and slice digest, so this
    // answers true, while dupload compares the digests of the whole content and answers false.
    const QString object = ContentDigests::findObject(context, length, [&](const auto& d) { return d.sliceMd5 == slice; });
    return ApiReply::success({{QStringLiteral("match"), !object.isEmpty()}});
}

// The upload of a known content: the target takes the stored object, shared with the documents that
// hold it already.
ApiReply dupload(ServerContext& context, const ApiCall& call)
{
    const qint64 length = lengthOf(call);
    const QString md5 = call.text("md5").toUpper();
    const QString crc = call.text("crc32").toUpper();
    if (length < 0 || md5.isEmpty() || crc.isEmpty())
        return invalid(QStringLiteral("\"length\", \"md5\" and \"crc32\" are needed."));
    const QString object =
        ContentDigests::findObject(context, length, [&](const auto& d) { return d.md5 == md5 && d.crc32 == crc; });
    if (object.isEmpty())
        return ApiReply::success({{QStringLiteral("success"), false}});

    // Resolving the target and finishing the upload belong to one transaction; the refusals below
    // return without committing it.
    Database::Transaction transaction(context.database);
    PendingUpload upload;
    if (const auto refusal = UploadCommit::resolveTarget(context, call, &upload))
        return *refusal;
    upload.rev = Identifiers::randomHex(16);
    upload.object = object;
    upload.length = length;
    upload.userid = call.caller.userid;
    QString replaced;
    ApiReply reply = UploadCommit::finish(context, call, upload, &replaced);
    if (reply.isError())
        return reply;
    if (!transaction.commit())
        return UploadCommit::internalError(QStringLiteral("The upload cannot be completed."));
    // This has to follow the commit. Before it, the database could still fall back to the revision
    // that names the replaced object, and that revision would lose its content.
    UploadCommit::removeUnreferencedObject(context, replaced);
    QJsonObject answer = reply.payload.toObject();
    answer.insert(QStringLiteral("success"), true);
    return ApiReply::success(answer);
}

ApiReply osoption(ServerContext& context, const ApiCall&)
{
    // The refusal travels as a successful HTTP answer, so a client has to look into the body to
    // notice it.
    if (context.options.multipartUnsupported)
        return ApiReply::withStatus(200, ApiReply::errorObject(ErrorCodes::MultipartUnsupported,
                                                               QStringLiteral("对象存储不支持分块上传。"),
                                                               QStringLiteral("Multi-part uploads are switched off."), {}));
    return ApiReply::success({{QStringLiteral("partminsize"), context.options.partMinSize},
                              {QStringLiteral("partmaxnum"), context.options.partMaxNum}});
}

ApiReply initMultiUpload(ServerContext& context, const ApiCall& call)
{
    const qint64 length = lengthOf(call);
    if (length < 0)
        return invalid(QStringLiteral("\"length\" must be a number of 0 or more."));
    // Held until the upload is recorded, so that no other thread holding this lock can change the
    // target between its resolution and the insert. The add call takes the same lock again on this
    // thread, so the lock must be re-entrant.
    auto guard = context.database.lock();
    MultipartUpload m;
    if (const auto refusal = UploadCommit::resolveTarget(context, call, &m.upload))
        return *refusal;
    m.upload.rev = Identifiers::randomHex(16);
    // The joined content gets a new object key, unlike in dupload, which points to an object
    // already stored.
    m.upload.object = Identifiers::randomHex(16);
    m.upload.length = length;
    m.upload.userid = call.caller.userid;
    // The upload's lifetime counts from here; without this time MultipartUploads would treat the
    // record as expired.
    m.upload.createdAt = Identifiers::nowSeconds();
    m.uploadid = Identifiers::randomHex(16);
    if (!MultipartUploads(context.database).add(m))
        return UploadCommit::internalError(QStringLiteral("The upload cannot be recorded."));
    return ApiReply::success({{QStringLiteral("docid"), m.upload.docid},
                              {QStringLiteral("rev"), m.upload.rev},
                              {QStringLiteral("uploadid"), m.uploadid},
                              {QStringLiteral("name"), m.upload.name}});
}

// The caller's upload named by "docid", "rev" and "uploadid", not yet ended; else the refusal.
std::optional<MultipartUpload> runningUpload(ServerContext& context, const ApiCall& call, ApiReply* refusal)
{
    // The upload id alone is not enough: user, document and revision must match as well. An
    // unknown or expired id and another user's upload get the same answer, so the caller cannot
    // tell them apart. The ended state is told only after this check, to the upload's own user.
    const auto m = MultipartUploads(context.database).byUploadId(call.text("uploadid"));
    if (!m || m->upload.userid != call.caller.userid || m->upload.docid != call.text("docid")
        || m->upload.rev != call.text("rev")) {
        *refusal = noSuchUpload();
        return std::nullopt;
    }
    if (m->ended) {
        *refusal = UploadCommit::uploadEnded();
        return std::nullopt;
    }
    return m;
}

ApiReply uploadPart(ServerContext& context, const ApiCall& call)
{
    ApiReply refusal;
    const auto m = runningUpload(context, call, &refusal);
    if (!m)
        return refusal;
    bool ok = false;
    const int number = call.text("parts").toInt(&ok);
    // One call serves one part: "3" passes, while "3,4" is no integer and is refused, as is 0. The
    // upper bound is the partmaxnum that osoption announces.
    if (!ok || number < 1 || number > context.options.partMaxNum)
        return invalid(QStringLiteral("\"parts\" must name one part number from 1 to %1.").arg(context.options.partMaxNum));
    MultipartUploads uploads(context.database);
    QString replaced;
    const auto part = uploads.newPart(m->uploadid, number, &replaced);
    if (!part)
        return UploadCommit::internalError(QStringLiteral("The part cannot be recorded."));
    // The row names the new object by now, so nothing in it refers to the old one any more. The
    // old object may hold no bytes if its request was never sent.
    if (!replaced.isEmpty())
        context.objects.remove(replaced);
    QJsonArray request = ObjectRequest::signedRequest(context, QStringLiteral("PUT"), part->object, call.text("reqhost"));
    // The part number travels in the URL; the part's own object key binds the signature to it.
    request[1] = request.at(1).toString() + QStringLiteral("&partnumber=%1").arg(number);
    return ApiReply::success({{QStringLiteral("authrequests"), QJsonObject{{QString::number(number), request}}}});
}

// The completion body: the parts in order with the tags the client recorded, compact JSON on one line.
ApiReply completeUpload(ServerContext& context, const ApiCall& call)
{
    ApiReply refusal;
    const auto m = runningUpload(context, call, &refusal);
    if (!m)
        return refusal;
    // A missing or wrongly typed "partinfo" becomes an empty object and is refused below as naming
    // no part.
    const QJsonObject partinfo = call.body.value(QStringLiteral("partinfo")).toObject();
    QList<int> numbers;
    for (auto it = partinfo.constBegin(); it != partinfo.constEnd(); ++it) {
        bool ok = false;
        const int number = it.key().toInt(&ok);
        if (!ok || number < 1 || !it.value().isArray() || it.value().toArray().size() != 2)
            return invalid(QStringLiteral("\"partinfo\" maps part numbers to [tag, length]."));
        numbers.append(number);
    }
    if (numbers.isEmpty())
        return invalid(QStringLiteral("\"partinfo\" names no part."));
    // The JSON object yields its keys in text order, "1", "10", "2", but the parts must be joined
    // by number: 1, 2, 10.
    std::sort(numbers.begin(), numbers.end());
    QJsonArray parts;
    for (const int number : numbers) {
        const QJsonArray info = partinfo.value(QString::number(number)).toArray();
        parts.append(QJsonObject{{QStringLiteral("number"), number},
                                 {QStringLiteral("etag"), info.at(0).toString()},
                                 {QStringLiteral("length"), info.at(1).toInteger()}});
    }
    const QByteArray completion =
        QJsonDocument(QJsonObject{{QStringLiteral("uploadid"), m->uploadid}, {QStringLiteral("parts"), parts}})
            .toJson(QJsonDocument::Compact);
    // The parts are not joined here. The client gets this signed POST for the upload's final
    // object and sends the completion text with it.
    const QJsonArray request = ObjectRequest::signedRequest(context, QStringLiteral("POST"), m->upload.object, call.text("reqhost"));
    const QByteArray requestLine =
        QJsonDocument(QJsonObject{{QStringLiteral("authrequest"), request}}).toJson(QJsonDocument::Compact);
    // The variable already includes the leading dashes of a delimiter line. If the random text
    // were ab12, the lines would read "--ab12", the last one "--ab12--", and the header names
    // "ab12", which is why mid(2) is used below. Compact JSON escapes line breaks inside strings,
    // so each JSON text stays on one line.
    const QByteArray boundary = "--" + Identifiers::randomHex(12).toLatin1();
    const QByteArray body = boundary + "\n" + completion + "\n" + boundary + "\n" + requestLine + "\n" + boundary + "--";
    return ApiReply::raw(body, "multipart/form-data; boundary=" + boundary.mid(2));
}

} // namespace

void registerRoutes(ServiceRouter& router)
{
    using A = ServiceRouter::Access;
    // Each route asks for a signed-in caller, and the handlers rely on it: they record
    // call.caller.userid as the owner or compare it with the owner.
    const QString s = QStringLiteral("file");
    router.add(s, QStringLiteral("predupload"), A::SignedIn, predupload);
    router.add(s, QStringLiteral("dupload"), A::SignedIn, dupload);
    router.add(s, QStringLiteral("osoption"), A::SignedIn, osoption);
    router.add(s, QStringLiteral("osinitmultiupload"), A::SignedIn, initMultiUpload);
    router.add(s, QStringLiteral("osuploadpart"), A::SignedIn, uploadPart);
    router.add(s, QStringLiteral("oscompleteupload"), A::SignedIn, completeUpload);
}

} // namespace MultipartHandlers
