/*
 * Serves file contents through the server itself, as a byte range or in numbered parts, and takes
 * in whole files. Both reading requests pass through one check of visibility and download right
 * before any object is opened. An upload is parsed and validated first, then takes the database
 * lock and ends in one of two ways: new content for an existing file, or a new file in a folder.
 * In both cases the content is stored before the document's row refers to it.
 */
#include "docserver/FileContentHandlers.h"

#include "docserver/DocumentAccess.h"
#include "docserver/ErrorCodes.h"
#include "docserver/MultipartBody.h"
#include "docserver/NameRules.h"
#include "docserver/Rights.h"
#include "docserver/ServerContext.h"
#include "docserver/UploadCommit.h"
#include "docserver/ServiceRouter.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace FileContentHandlers {
namespace {

// length bytes of the object from offset (fewer at its end); empty optional when it cannot be read.
std::optional<QByteArray> readObject(ServerContext& context, const QString& object, qint64 offset, qint64 length)
{
    QFile file(context.objects.pathOf(object));
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return std::nullopt;
    return file.read(length);
}

// The file the caller may download, or the error to answer.
std::optional<VisibleDocument> downloadable(ServerContext& context, const ApiCall& call, ApiReply* error)
{
    // When nothing is returned, error already holds the reply, so callers can pass it on
    // unchanged.
    const auto found = DocumentAccess(context, call.caller.userid).findFile(call.text("docid"), error);
    if (!found)
        return std::nullopt;
    if (!(found->rights & Rights::Download)) {
        *error = DocumentErrors::noPermission();
        return std::nullopt;
    }
    return found;
}

ApiReply read(ServerContext& context, const ApiCall& call)
{
    // A missing or non-numeric value becomes -1 and is refused by the check below.
    const qint64 offset = call.body.value(QStringLiteral("offset")).toInteger(-1);
    const qint64 length = call.body.value(QStringLiteral("length")).toInteger(-1);
    if (offset < 0 || length < 0)
        return DocumentErrors::invalidParameter(QStringLiteral("\"offset\" and \"length\" must be numbers of 0 or more."));
    ApiReply error;
    const auto file = downloadable(context, call, &error);
    if (!file)
        return error;
    // Cuts the range at the end of the file. With size 1000, offset 900 and length 500, 100 bytes
    // are available and 100 are read; an offset beyond the end gives 0 and an empty body, not an
    // error.
    const qint64 available = std::max<qint64>(0, file->document.size - offset);
    const auto bytes = readObject(context, file->document.object, offset, std::min(length, available));
    if (!bytes)
        return ApiReply::error(500000, QStringLiteral("服务器内部错误。"), QStringLiteral("The content cannot be read."));
    return ApiReply::raw(*bytes, "application/octet-stream");
}

ApiReply download(ServerContext& context, const ApiCall& call)
{
    const qint64 sn = call.body.value(QStringLiteral("sn")).toInteger(-1);
    ApiReply error;
    const auto file = downloadable(context, call, &error);
    if (!file)
        return error;
    const Document& document = file->document;
    // Part 0 is accepted even for an empty file, which has no other part. For a file of exactly
    // 2097152 bytes, sn 1 starts at 1048576 and is valid, while sn 2 starts at 2097152, the end,
    // and is refused.
    if (sn < 0 || (sn > 0 && sn * DownloadChunkSize >= document.size))
        return DocumentErrors::invalidParameter(QStringLiteral("\"sn\" names no part of the file."));
    const auto chunk = readObject(context, document.object, sn * DownloadChunkSize, DownloadChunkSize);
    if (!chunk)
        return ApiReply::error(500000, QStringLiteral("服务器内部错误。"), QStringLiteral("The content cannot be read."));
    const QByteArray description = QJsonDocument(QJsonObject{{QStringLiteral("docid"), document.docid},
                                                             {QStringLiteral("rev"), document.rev},
                                                             {QStringLiteral("sn"), sn},
                                                             {QStringLiteral("length"), chunk->size()},
                                                             {QStringLiteral("size"), document.size}})
                                       .toJson(QJsonDocument::Compact);
    // The content comes first and the description second, the same order upload() expects. Both
    // must be complete here, since the boundary is chosen from them.
    const QList<QByteArray> parts{*chunk, description};
    const QByteArray boundary = MultipartBody::freshBoundary(parts);
    return ApiReply::raw(MultipartBody::build(parts, boundary), "multipart/form-data; boundary=" + boundary);
}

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

// New content for an existing file: the caller's change right and no other user's lock.
ApiReply replaceContent(ServerContext& context, DocumentAccess& access, const VisibleDocument& file,
                        const QByteArray& content, qint64 clientMtime)
{
    // Runs under the database lock taken by upload(), so the lock check and the change of content
    // belong together. The rights come from the caller, because a file found by name is checked
    // with its folder's rights.
    if (!(file.rights & Rights::Change))
        return DocumentErrors::noPermission();
    if (const auto lock = access.lockedByOther(file.document.docid))
        return access.lockedReply(ErrorCodes::LockedByOther, *lock);
    const QString object = context.objects.putData(content);
    if (object.isEmpty())
        return ApiReply::error(500000, QStringLiteral("服务器内部错误。"), QStringLiteral("The content cannot be stored."));
    // The new object is already stored at this point, so the document never refers to content that
    // is not there. The call returns the object it used before.
    const QString old = context.documents.replaceContent(file.document.docid, object, content.size(), clientMtime);
    // A fast upload may have given the old content to other documents too.
    if (old != object)
        UploadCommit::removeUnreferencedObject(context, old);
    // Read again, because the file passed in still describes the old content.
    return ApiReply::success(access.descriptor(*context.documents.find(file.document.docid), file.rights));
}

// The description names "docid" (with "name": the folder to make the file in) and "length" (the
// content's size); "ondup" 3 with a taken name replaces that file's content, 2 takes a free name, 1
// refuses.
ApiReply upload(ServerContext& context, const ApiCall& call)
{
    const auto parts = MultipartBody::parse(call.rawBody, MultipartBody::boundaryOf(call.contentType));
    if (!parts || parts->size() != 2)
        return DocumentErrors::invalidParameter(QStringLiteral("The body is not a two-part multipart body."));
    const QByteArray& content = parts->at(0);
    QJsonParseError parseError;
    const QJsonObject description = QJsonDocument::fromJson(parts->at(1), &parseError).object();
    // An array or an empty object also ends up here, as both give an empty description.
    if (parseError.error != QJsonParseError::NoError || description.isEmpty())
        return DocumentErrors::invalidParameter(QStringLiteral("The second part is not a JSON description."));
    // A missing length becomes -1, which no content size equals.
    if (description.value(QStringLiteral("length")).toInteger(-1) != content.size())
        return DocumentErrors::invalidParameter(QStringLiteral("\"length\" is not the size of the content."));
    if (call.caller.frozen)
        return userFrozen();

    // Held until the return, so that the name lookup, the choice of a free name and the creation
    // see one state. Without it, two uploads could both find the same name free.
    auto guard = context.database.lock();
    DocumentAccess access(context, call.caller.userid);
    const QString docid = description.value(QStringLiteral("docid")).toString();
    const qint64 clientMtime = description.value(QStringLiteral("client_mtime")).toInteger(0);
    ApiReply error;
    // Without a name, "docid" is the file to overwrite; with one, it is the folder to put the file
    // in.
    if (!description.contains(QStringLiteral("name"))) {
        const auto file = access.findFile(docid, &error);
        return file ? replaceContent(context, access, *file, content, clientMtime) : error;
    }

    const QString name = description.value(QStringLiteral("name")).toString();
    const int ondup = description.value(QStringLiteral("ondup")).toInt(1);
    const auto folder = access.findFolder(docid, &error);
    if (!folder)
        return error;
    if (!NameRules::isValidName(name))
        return invalidName();
    QString finalName = name;
    if (const auto existing = context.documents.childNamed(docid, name)) {
        // Only a file can be overwritten. If the taken name belongs to a folder, "ondup" 3 falls
        // through to the next check and is refused like 1.
        if (ondup == 3 && existing->kind == DocumentKind::File)
            return replaceContent(context, access, VisibleDocument{*existing, folder->rights}, content, clientMtime);
        if (ondup != 2)
            return ApiReply::error(ErrorCodes::NameExists, QStringLiteral("同名文档已存在。"),
                                   QStringLiteral("\"%1\" already exists in the folder.").arg(name));
        finalName = NameRules::freeName(name, context.documents.childNames(docid), true);
    }
    // Checked this late because replacing a file needs the change right instead, which
    // replaceContent() has tested by then.
    if (!(folder->rights & Rights::Create))
        return DocumentErrors::noPermission();
    const QString object = context.objects.putData(content);
    if (object.isEmpty())
        return ApiReply::error(500000, QStringLiteral("服务器内部错误。"), QStringLiteral("The content cannot be stored."));
    const Document made = context.documents.createFile(docid, finalName, object, content.size(), clientMtime,
                                                       call.caller.userid);
    return ApiReply::success(access.descriptor(made, folder->rights));
}

} // namespace

void registerRoutes(ServiceRouter& router)
{
    using A = ServiceRouter::Access;
    const QString s = QStringLiteral("file");
    router.add(s, QStringLiteral("read"), A::SignedIn, read);
    router.add(s, QStringLiteral("download"), A::SignedIn, download);
    // Registered for the raw body, since upload() parses the multipart bytes itself and reads no
    // JSON request body.
    router.addRawBody(s, QStringLiteral("upload"), A::SignedIn, upload);
}

} // namespace FileContentHandlers
