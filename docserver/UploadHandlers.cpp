/*
 * Answers the requests that begin and end an upload, and the one for the smallest part size.
 * beginUpload() settles the target, records a pending upload and returns a signed request for
 * sending the content. endUpload() finds the record again, checks the size of what was stored and
 * lets UploadCommit::finish() attach it. The record is the only link between the two calls, so the
 * client has to send back the docid and rev it was given.
 */
#include "docserver/UploadHandlers.h"

#include "docserver/DocumentAccess.h"
#include "docserver/ErrorCodes.h"
#include "docserver/Identifiers.h"
#include "docserver/MultipartUploads.h"
#include "docserver/ObjectRequest.h"
#include "docserver/PendingUploads.h"
#include "docserver/ServerContext.h"
#include "docserver/ServiceRouter.h"
#include "docserver/UploadCommit.h"

#include <QJsonArray>

namespace UploadHandlers {
namespace {

ApiReply partMinSize(ServerContext&, const ApiCall&)
{
    return ApiReply::success({{QStringLiteral("size"), MinimumPartSize}});
}

// {"docid": file, "length"} for new content of a file; {"docid": folder, "name", "length", "ondup"} for
// a file in a folder ("ondup" 3 with a taken name gives that file new content, 2 a free name, 1 refuses).
ApiReply beginUpload(ServerContext& context, const ApiCall& call)
{
    // A missing or non-numeric length becomes -1 and is refused, while 0 is accepted for an empty
    // file.
    const qint64 length = call.body.value(QStringLiteral("length")).toInteger(-1);
    if (length < 0)
        return DocumentErrors::invalidParameter(QStringLiteral("\"length\" must be a number of 0 or more."));
    // Held to the end of the call, so that checking the target and recording the upload are one
    // step.
    auto guard = context.database.lock();
    PendingUpload upload;
    if (const auto refusal = UploadCommit::resolveTarget(context, call, &upload))
        return *refusal;
    // The content gets an object name of its own, so sending it leaves the document's present
    // content alone until the upload ends.
    upload.rev = Identifiers::randomHex(16);
    upload.object = Identifiers::randomHex(16);
    upload.length = length;
    upload.userid = call.caller.userid;
    upload.createdAt = Identifiers::nowSeconds();
    if (!PendingUploads(context.database).add(upload))
        return UploadCommit::internalError(QStringLiteral("The upload cannot be recorded."));

    const QJsonArray authRequest = ObjectRequest::signedRequest(context, QStringLiteral("PUT"), upload.object, call.text("reqhost"));
    return ApiReply::success({{QStringLiteral("authrequest"), authRequest},
                              {QStringLiteral("docid"), upload.docid},
                              {QStringLiteral("rev"), upload.rev},
                              {QStringLiteral("name"), upload.name}});
}

ApiReply noSuchUpload()
{
    return ApiReply::error(ErrorCodes::DocumentNotFound, QStringLiteral("文档不存在。"),
                           QStringLiteral("No upload of this document and revision has begun."));
}

// {"docid", "rev"} of a begun upload whose content has arrived whole (sent at once, or its parts
// joined): the file takes it at that revision. A multi-part upload that has ended answers 403014.
ApiReply endUpload(ServerContext& context, const ApiCall& call)
{
    const QString docid = call.text("docid");
    const QString rev = call.text("rev");
    Database::Transaction transaction(context.database);
    PendingUploads pending(context.database);
    MultipartUploads multipart(context.database);
    std::optional<PendingUpload> upload = pending.byDocument(docid, rev);
    std::optional<MultipartUpload> parts;
    // An upload sent at once is looked for first, then a multi-part one. The multi-part record
    // stays after the end and is only marked, so a repeated call can be told that it has ended;
    // the other kind is removed and a repeat finds no such upload.
    if (!upload) {
        parts = multipart.byDocument(docid, rev);
        if (parts && parts->upload.userid == call.caller.userid && parts->ended)
            return UploadCommit::uploadEnded();
        if (parts)
            upload = parts->upload;
    }
    // Another user's upload gets the same answer as a missing one, so the reply does not reveal
    // that it exists.
    if (!upload || upload->userid != call.caller.userid)
        return noSuchUpload();
    // Compares the stored size with the length announced at the begin: 1000 announced and 600
    // stored is refused. The record is left alone, so the call can be repeated.
    if (context.objects.size(upload->object) != upload->length)
        return DocumentErrors::invalidParameter(QStringLiteral("The content of the upload has not arrived whole."));

    QString replaced;
    const ApiReply reply = UploadCommit::finish(context, call, *upload, &replaced);
    // Returns before the record is marked or removed, so the end can be tried again, for example
    // once another user's lock is gone.
    if (reply.isError())
        return reply;
    if (parts)
        multipart.markEnded(parts->uploadid);
    else
        pending.remove(upload->object);
    if (!transaction.commit())
        return UploadCommit::internalError(QStringLiteral("The upload cannot be completed."));
    // Comes after the commit on purpose: if the old object went first and the commit then failed,
    // the document would still name content that is gone.
    UploadCommit::removeUnreferencedObject(context, replaced);
    return reply;
}

} // namespace

// All three methods ask for a signed-in caller; beginUpload() stores the caller's userid and
// endUpload() compares against it.
void registerRoutes(ServiceRouter& router)
{
    using A = ServiceRouter::Access;
    const QString s = QStringLiteral("file");
    router.add(s, QStringLiteral("ospartminsize"), A::SignedIn, partMinSize);
    router.add(s, QStringLiteral("osbeginupload"), A::SignedIn, beginUpload);
    router.add(s, QStringLiteral("osendupload"), A::SignedIn, endUpload);
}

} // namespace UploadHandlers
