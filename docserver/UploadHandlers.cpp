#include "docserver/UploadHandlers.h"

#include "docserver/DocumentAccess.h"
#include "docserver/ErrorCodes.h"
#include "docserver/Identifiers.h"
#include "docserver/ObjectRequest.h"
#include "docserver/NameRules.h"
#include "docserver/PendingUploads.h"
#include "docserver/Rights.h"
#include "docserver/ServerContext.h"
#include "docserver/ServiceRouter.h"
#include "docserver/TreeOperations.h"

#include <QJsonArray>

namespace UploadHandlers {
namespace {

ApiReply userFrozen()
{
    return ApiReply::error(ErrorCodes::UserFrozen, QStringLiteral("您的账号已被冻结。"),
                           QStringLiteral("A frozen account may change nothing."));
}

ApiReply invalidName()
{
    return ApiReply::error(ErrorCodes::InvalidName, QStringLiteral("文档名称不能包含下列任何字符：\\ / : * ? \" < > |"),
                           QStringLiteral("The name is empty, too long or holds a forbidden character."));
}

ApiReply nameExists(const QString& name)
{
    return ApiReply::error(ErrorCodes::NameExists, QStringLiteral("同名文档已存在。"),
                           QStringLiteral("\"%1\" already exists in the folder.").arg(name));
}

// The host object URLs name: the one the client reached the server by ("reqhost") when it is a plain
// host name or address, else the one the server listens on.
// New content for an existing file needs the change right and no other user's lock.
std::optional<ApiReply> refusalToChange(DocumentAccess& access, const VisibleDocument& file)
{
    if (!(file.rights & Rights::Change))
        return DocumentErrors::noPermission();
    if (const auto lock = access.lockedByOther(file.document.docid))
        return access.lockedReply(ErrorCodes::LockedByOther, *lock);
    return std::nullopt;
}

ApiReply partMinSize(ServerContext&, const ApiCall&)
{
    return ApiReply::success({{QStringLiteral("size"), MinimumPartSize}});
}

// {"docid": file, "length"} for new content of a file; {"docid": folder, "name", "length", "ondup"} for
// a file in a folder ("ondup" 3 with a taken name gives that file new content, 2 a free name, 1 refuses).
ApiReply beginUpload(ServerContext& context, const ApiCall& call)
{
    const qint64 length = call.body.value(QStringLiteral("length")).toInteger(-1);
    if (length < 0)
        return DocumentErrors::invalidParameter(QStringLiteral("\"length\" must be a number of 0 or more."));
    if (call.caller.frozen)
        return userFrozen();
    const int ondup = TreeOperations::ondupOf(call);

    auto guard = context.database.lock();
    DocumentAccess access(context, call.caller.userid);
    const QString docid = call.text("docid");
    ApiReply error;
    PendingUpload upload;
    if (!call.body.contains(QStringLiteral("name"))) {
        const auto file = access.findFile(docid, &error);
        if (!file)
            return error;
        if (const auto refusal = refusalToChange(access, *file))
            return *refusal;
        upload.docid = docid;
        upload.name = file->document.name;
    } else {
        QString name = call.text("name");
        const auto folder = access.findFolder(docid, &error);
        if (!folder)
            return error;
        if (!NameRules::isValidName(name))
            return invalidName();
        const auto existing = context.documents.childNamed(docid, name);
        if (existing && ondup == 3 && existing->kind == DocumentKind::File) {
            const VisibleDocument file{*existing, folder->rights};
            if (const auto refusal = refusalToChange(access, file))
                return *refusal;
            upload.docid = existing->docid;
            upload.name = existing->name;
        } else {
            if (existing && ondup != 2)
                return nameExists(name);
            if (existing)
                name = NameRules::freeName(name, context.documents.childNames(docid), true);
            if (!(folder->rights & Rights::Create))
                return DocumentErrors::noPermission();
            upload.docid = Identifiers::randomHex(16);
            upload.parent = docid;
            upload.name = name;
            upload.ondup = ondup;
        }
    }
    upload.rev = Identifiers::randomHex(16);
    upload.object = Identifiers::randomHex(16);
    upload.length = length;
    upload.userid = call.caller.userid;
    upload.createdAt = Identifiers::nowSeconds();
    if (!PendingUploads(context.database).add(upload))
        return ApiReply::error(500000, QStringLiteral("服务器内部错误。"), QStringLiteral("The upload cannot be recorded."));

    const QJsonArray authRequest = ObjectRequest::signedRequest(context, QStringLiteral("PUT"), upload.object, call.text("reqhost"));
    return ApiReply::success({{QStringLiteral("authrequest"), authRequest},
                              {QStringLiteral("docid"), upload.docid},
                              {QStringLiteral("rev"), upload.rev},
                              {QStringLiteral("name"), upload.name}});
}

// {"docid", "rev"} of a begun upload whose content has arrived: the file takes it at that revision.
ApiReply endUpload(ServerContext& context, const ApiCall& call)
{
    const QString docid = call.text("docid");
    const QString rev = call.text("rev");
    Database::Transaction transaction(context.database);
    PendingUploads pending(context.database);
    const auto upload = pending.byDocument(docid, rev);
    if (!upload || upload->userid != call.caller.userid)
        return ApiReply::error(ErrorCodes::DocumentNotFound, QStringLiteral("文档不存在。"),
                               QStringLiteral("No upload of this document and revision has begun."));
    if (context.objects.size(upload->object) != upload->length)
        return DocumentErrors::invalidParameter(QStringLiteral("The content of the upload has not arrived whole."));
    if (call.caller.frozen)
        return userFrozen();

    DocumentAccess access(context, call.caller.userid);
    ApiReply error;
    QString target = upload->docid;
    qint64 rights = 0;
    QString replacedObject;
    if (!upload->isNewFile()) {
        const auto file = access.findFile(upload->docid, &error);
        if (!file)
            return error;
        if (const auto refusal = refusalToChange(access, *file))
            return *refusal;
        rights = file->rights;
        replacedObject = context.documents.replaceContent(file->document.docid, upload->object, upload->length, 0);
    } else {
        const auto folder = access.findFolder(upload->parent, &error);
        if (!folder)
            return error;
        rights = folder->rights;
        QString name = upload->name;
        const auto existing = context.documents.childNamed(upload->parent, name);
        if (existing && upload->ondup == 3 && existing->kind == DocumentKind::File) {
            // Made meanwhile under the same name: that file takes the content.
            if (const auto refusal = refusalToChange(access, VisibleDocument{*existing, rights}))
                return *refusal;
            target = existing->docid;
            replacedObject = context.documents.replaceContent(target, upload->object, upload->length, 0);
        } else {
            if (existing && upload->ondup != 2)
                return nameExists(name);
            if (existing)
                name = NameRules::freeName(name, context.documents.childNames(upload->parent), true);
            if (!(rights & Rights::Create))
                return DocumentErrors::noPermission();
            const Document made = context.documents.createFile(upload->parent, name, upload->object, upload->length, 0,
                                                               call.caller.userid);
            if (!made.isValid())
                return DocumentErrors::notFound();
            // The docid the client was told when the upload began.
            context.database.execute("UPDATE documents SET docid = ? WHERE docid = ?", {upload->docid, made.docid});
        }
    }
    context.database.execute("UPDATE documents SET rev = ? WHERE docid = ?", {upload->rev, target});
    pending.remove(upload->object);
    const auto document = context.documents.find(target);
    if (!document || !transaction.commit())
        return ApiReply::error(500000, QStringLiteral("服务器内部错误。"), QStringLiteral("The upload cannot be completed."));
    if (!replacedObject.isEmpty() && replacedObject != upload->object) {
        Statement row = context.database.query("SELECT COUNT(*) FROM documents WHERE object = ?", {replacedObject});
        if (row.next() && row.integer(0) == 0)
            context.objects.remove(replacedObject);
    }
    return ApiReply::success(access.descriptor(*document, rights));
}

} // namespace

void registerRoutes(ServiceRouter& router)
{
    using A = ServiceRouter::Access;
    const QString s = QStringLiteral("file");
    router.add(s, QStringLiteral("ospartminsize"), A::SignedIn, partMinSize);
    router.add(s, QStringLiteral("osbeginupload"), A::SignedIn, beginUpload);
    router.add(s, QStringLiteral("osendupload"), A::SignedIn, endUpload);
}

} // namespace UploadHandlers
