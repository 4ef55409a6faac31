/*
 * Decides where uploaded content goes and later attaches the stored object to its document.
 * resolveTarget() fills a PendingUpload when an upload begins, and finish() turns that record into
 * new content of a file or into a new file. Both check the frozen flag, rights, locks and the
 * name, because these can change while the content is being sent. finish() hands a replaced object
 * back to its caller, and removeUnreferencedObject() deletes it if no document row names it.
 */
#include "docserver/UploadCommit.h"

#include "docserver/DocumentAccess.h"
#include "docserver/ErrorCodes.h"
#include "docserver/Identifiers.h"
#include "docserver/NameRules.h"
#include "docserver/Rights.h"
#include "docserver/ServerContext.h"
#include "docserver/TreeOperations.h"

namespace UploadCommit {
namespace {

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

// New content for an existing file needs the change right and no other user's lock.
std::optional<ApiReply> refusalToChange(DocumentAccess& access, const VisibleDocument& file)
{
    if (!(file.rights & Rights::Change))
        return DocumentErrors::noPermission();
    if (const auto lock = access.lockedByOther(file.document.docid))
        return access.lockedReply(ErrorCodes::LockedByOther, *lock);
    return std::nullopt;
}

} // namespace

ApiReply userFrozen()
{
    return ApiReply::error(ErrorCodes::UserFrozen, QStringLiteral("您的账号已被冻结。"),
                           QStringLiteral("A frozen account may change nothing."));
}

ApiReply uploadEnded()
{
    return ApiReply::error(ErrorCodes::UploadEnded, QStringLiteral("该上传已完成。"), QStringLiteral("The upload has already ended."));
}

ApiReply internalError(const QString& why)
{
    return ApiReply::error(500000, QStringLiteral("服务器内部错误。"), why);
}

std::optional<ApiReply> resolveTarget(ServerContext& context, const ApiCall& call, PendingUpload* upload)
{
    if (call.caller.frozen)
        return userFrozen();
    const int ondup = TreeOperations::ondupOf(call);
    DocumentAccess access(context, call.caller.userid);
    const QString docid = call.text("docid");
    ApiReply error;
    // The mere presence of "name" decides how docid is read: without it as a file, with it as a
    // folder. An empty name therefore still takes the folder path and is judged by the name rules.
    if (!call.body.contains(QStringLiteral("name"))) {
        const auto file = access.findFile(docid, &error);
        if (!file)
            return error;
        if (const auto refusal = refusalToChange(access, *file))
            return *refusal;
        upload->docid = docid;
        upload->name = file->document.name;
        return std::nullopt;
    }
    QString name = call.text("name");
    const auto folder = access.findFolder(docid, &error);
    if (!folder)
        return error;
    if (!NameRules::isValidName(name))
        return invalidName();
    const auto existing = context.documents.childNamed(docid, name);
    if (existing && ondup == 3 && existing->kind == DocumentKind::File) {
        // The file was reached through its folder, so the folder's rights stand in for its own in
        // the check.
        if (const auto refusal = refusalToChange(access, VisibleDocument{*existing, folder->rights}))
            return *refusal;
        upload->docid = existing->docid;
        // From here on this is an upload to an existing file, which keeps its own stored name
        // rather than the one in the request.
        upload->name = existing->name;
        return std::nullopt;
    }
    // Covers ondup 1, and also ondup 3 when the name belongs to a folder, which a file cannot
    // replace.
    if (existing && ondup != 2)
        return nameExists(name);
    if (existing)
        name = NameRules::freeName(name, context.documents.childNames(docid), true);
    // Asked for only now, because replacing a file, which has returned above, needs the Change
    // right and not this one.
    if (!(folder->rights & Rights::Create))
        return DocumentErrors::noPermission();
    // No document row has this docid yet; finish() writes it into the row it creates.
    upload->docid = Identifiers::randomHex(16);
    upload->parent = docid;
    upload->name = name;
    // Kept with the upload because the name can be taken again before the content has arrived, and
    // finish() then has to decide once more.
    upload->ondup = ondup;
    return std::nullopt;
}

ApiReply finish(ServerContext& context, const ApiCall& call, const PendingUpload& upload, QString* replacedObject)
{
    if (call.caller.frozen)
        return userFrozen();
    DocumentAccess access(context, call.caller.userid);
    ApiReply error;
    // The document that ends up with the content. It differs from upload.docid only when a file
    // made meanwhile takes it.
    QString target = upload.docid;
    qint64 rights = 0;
    replacedObject->clear();
    if (!upload.isNewFile()) {
        const auto file = access.findFile(upload.docid, &error);
        if (!file)
            return error;
        if (const auto refusal = refusalToChange(access, *file))
            return *refusal;
        rights = file->rights;
        *replacedObject = context.documents.replaceContent(file->document.docid, upload.object, upload.length, 0);
    } else {
        const auto folder = access.findFolder(upload.parent, &error);
        if (!folder)
            return error;
        rights = folder->rights;
        QString name = upload.name;
        const auto existing = context.documents.childNamed(upload.parent, name);
        if (existing && upload.ondup == 3 && existing->kind == DocumentKind::File) {
            // Made meanwhile under the same name: that file takes the content.
            if (const auto refusal = refusalToChange(access, VisibleDocument{*existing, rights}))
                return *refusal;
            // The docid chosen at the begin goes unused in this case: the revision and the reply
            // below refer to the existing file.
            target = existing->docid;
            *replacedObject = context.documents.replaceContent(target, upload.object, upload.length, 0);
        } else {
            if (existing && upload.ondup != 2)
                return nameExists(name);
            // With ondup 2 the name is made free a second time, so the file can end up with
            // another name than the one told at the begin.
            if (existing)
                name = NameRules::freeName(name, context.documents.childNames(upload.parent), true);
            if (!(rights & Rights::Create))
                return DocumentErrors::noPermission();
            const Document made =
                context.documents.createFile(upload.parent, name, upload.object, upload.length, 0, call.caller.userid);
            if (!made.isValid())
                return DocumentErrors::notFound();
            // The docid the client was told when the upload began.
            context.database.execute("UPDATE documents SET docid = ? WHERE docid = ?", {upload.docid, made.docid});
        }
    }
    // Done after the branches because only now is the target settled; a file created above already
    // answers to upload.docid at this point.
    context.database.execute("UPDATE documents SET rev = ? WHERE docid = ?", {upload.rev, target});
    const auto document = context.documents.find(target);
    if (!document)
        return internalError(QStringLiteral("The upload cannot be completed."));
    // If the replaced object is the upload's own, it is the content now in use and must not be
    // handed out for removal.
    if (*replacedObject == upload.object)
        replacedObject->clear();
    return ApiReply::success(access.descriptor(*document, rights));
}

void removeUnreferencedObject(ServerContext& context, const QString& object)
{
    // An empty name means there was nothing to replace, which is what finish() leaves behind for a
    // new file.
    if (object.isEmpty())
        return;
    // The rows are counted because another document may still name the same object. If the query
    // gives no row, the object is kept.
    Statement row = context.database.query("SELECT COUNT(*) FROM documents WHERE object = ?", {object});
    if (row.next() && row.integer(0) == 0)
        context.objects.remove(object);
}

} // namespace UploadCommit
