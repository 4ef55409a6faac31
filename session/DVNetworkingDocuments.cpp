// The document endpoints of the REST client: libraries, listings, names, favourites, folder and file
// changes, locks, and the whole-file read and upload requests.
#include "session/DVNetworking.h"

#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "session/Alert.h"
#include "session/Common.h"
#include "session/DVApiManager.h"
#include "session/DVPathIndicator.h"
#include "session/ErrorMessage.h"
#include "session/JsonReply.h"
#include "session/Localization.h"
#include "session/ServerName.h"
#include "session/SessionEnding.h"

namespace {

// The request body shared by the calls that name one document and nothing else.
QVariantMap docid(const QString& id)
{
    return {{QStringLiteral("docid"), id}};
}

} // namespace

// Returns the raw listing bytes and leaves parsing to the caller. On failure the caller gets the
// mapped error, not the one exchange reported; on success error is cleared.
std::optional<QByteArray> DVNetworking::requestEntries(ErrorOut error)
{
    const Exchange done = exchange(signedAuthUrl(QStringLiteral("entrydoc"), QStringLiteral("get")), std::nullopt, false);
    if (!done.error) {
        if (error)
            error->reset();
        return done.data;
    }
    const DVError mapped = ErrorMessage::errorForErrorList(*done.error);
    // Once the flag is set, later failures skip the session-ending handling but are still mapped
    // and returned. The flag is set from the callback, which captures this, so the object must
    // outlive any use of it.
    if (!bRequestEntryError()) {
        SessionEnding::handleMappedError(mapped, SessionEnding::entryListSessionEndingCodes(),
                                         [this] { setBRequestEntryError(true); });
    }
    if (error)
        *error = mapped;
    return std::nullopt;
}

// The error is dropped, so a refused request and an unreadable reply look alike to the caller.
// convertDisplayPathByDocID treats both as an unknown type.
std::optional<QVariantMap> DVNetworking::getDocType(const QString& docID)
{
    return parsed(exchange(signedAuthUrl(QStringLiteral("entrydoc"), QStringLiteral("getdoctype")),
                           JsonReply::compact(docid(docID)), false),
                  nullptr);
}

std::optional<QVariantMap> DVNetworking::getInfoByDocType(const QVariant& docType)
{
    return parsed(exchange(signedAuthUrl(QStringLiteral("entrydoc"), QStringLiteral("getbytype")),
                           JsonReply::compact({{QStringLiteral("doctype"), docType}}), false),
                  nullptr);
}

std::optional<QVariantMap> DVNetworking::getPathByDocID(const QString& docID)
{
    return parsed(exchange(signedFileUrl(QStringLiteral("file"), QStringLiteral("convertpath")),
                           JsonReply::indented(docid(docID)), false),
                  nullptr);
}

// Maps a server type to a top folder name by exact, case-sensitive comparison. An unknown or empty
// type gives an empty string, which convertDisplayPathByDocID takes to mean that there is no path.
QString DVNetworking::getDocTypePath(const QString& docType)
{
    if (docType == QLatin1String("userdoc"))
        return DirectoryNameMyDocuments;
    if (docType == QLatin1String("groupdoc"))
        return DirectoryNameGroupDocuments;
    if (docType == QLatin1String("customdoc"))
        return DirectoryNameLibraries;
    if (docType == QLatin1String("sharedoc"))
        return DirectoryNameSharedDocuments;
    if (docType == QLatin1String("archivedoc"))
        return DirectoryNameArchiveLibraries;
    return {};
}

// Joins the top folder for the document's type with the name path the server reports, at the cost
// of up to two requests. For type "userdoc" and an accepted name path "a/b.txt" the result is "/",
// DirectoryNameMyDocuments, then "/a/b.txt". Any step that fails gives an empty string.
QString DVNetworking::convertDisplayPathByDocID(const QString& docID)
{
    // The name path becomes a path on the volume: one with "..", "." or empty components would lead
    // somewhere else, so it is refused as the listing refuses such names.
    const QString sent = getPathByDocID(docID).value_or(QVariantMap()).value(QStringLiteral("namepath")).toString();
    const QString namePath = ServerName::acceptableNamePath(sent);
    if (namePath.isEmpty()) {
        // An empty name path means the request failed or named none, which is not logged here;
        // only a path that was sent and refused is.
        if (!sent.isEmpty())
            Log::write(QStringLiteral("ERROR: the server's name path of %1 is refused: it leads out of its folder").arg(docID));
        return {};
    }
    // Asked for only after the name path is accepted, which saves a request for refused paths. A
    // failed reply becomes an empty type and so ends at the empty top folder check.
    const QString docType = getDocType(docID).value_or(QVariantMap()).value(QStringLiteral("doctype")).toString();
    const QString top = getDocTypePath(docType);
    if (top.isEmpty())
        return {};
    return QLatin1Char('/') + top + QLatin1Char('/') + namePath;
}

// The folder counterpart of getFileSuggestName: the bodies are the same and only the "dir" part of
// the URL tells the server which kind of name is wanted.
std::optional<QVariantMap> DVNetworking::getDirSuggestName(const QString& parentDocID, const QString& name)
{
    return parsed(exchange(signedFileUrl(QStringLiteral("dir"), QStringLiteral("getsuggestname")),
                           JsonReply::indented({{QStringLiteral("docid"), parentDocID}, {QStringLiteral("name"), name}}),
                           false),
                  nullptr);
}

std::optional<QVariantMap> DVNetworking::getFileSuggestName(const QString& parentDocID, const QString& name)
{
    return parsed(exchange(signedFileUrl(QStringLiteral("file"), QStringLiteral("getsuggestname")),
                           JsonReply::indented({{QStringLiteral("docid"), parentDocID}, {QStringLiteral("name"), name}}),
                           false),
                  nullptr);
}

// Looks a document up by its name path and, unlike the other lookups here, tells the user directly
// when there is no connection.
std::optional<QVariantMap> DVNetworking::getInfoByPath(const QString& namePath)
{
    const Exchange done = exchange(signedFileUrl(QStringLiteral("file"), QStringLiteral("getinfobypath")),
                                   JsonReply::compact({{QStringLiteral("namepath"), namePath}}), false);
    // The domain is tested along with the code because the same number can mean something else in
    // another domain.
    if (done.error && done.error->domain() == HttpTransportErrorDomain
        && done.error->code() == HttpTransportError::NotConnectedToInternet) {
        // Copied out so that the queued block owns its error; done no longer exists once this
        // method has returned.
        const DVError notConnected = *done.error;
        Dispatch::mainAsync([notConnected] {
            Alert alert;
            alert.setMessageText(notConnected.localizedDescription());
            alert.setInformativeText(notConnected.localizedRecoverySuggestion());
            alert.addButtonWithTitle(Localization::text(LocalizationDefaultTable, QStringLiteral("确定")));
            alert.beginModal();
        });
    }
    // The alert does not replace the result: parsed still turns the failed exchange into what the
    // caller gets, without waiting for the alert.
    return parsed(done, nullptr);
}

// The result of succeeded is not returned, so a caller that needs the outcome must pass error.
void DVNetworking::addFavoriteFile(const QString& docID, ErrorOut error)
{
    succeeded(exchange(signedFileUrl(QStringLiteral("favorites"), QStringLiteral("add")), JsonReply::compact(docid(docID)), false),
              error);
}

void DVNetworking::deleteFavoriteFile(const QString& docID, ErrorOut error)
{
    succeeded(exchange(signedFileUrl(QStringLiteral("favorites"), QStringLiteral("delete")), JsonReply::compact(docid(docID)),
                       false),
              error);
}

std::optional<QVariantMap> DVNetworking::requestFavoriteList(ErrorOut error)
{
    const Exchange done = exchange(signedFileUrl(QStringLiteral("favorites"), QStringLiteral("list")), JsonReply::compact({}), false);
    std::optional<QVariantMap> reply = parsed(done, error);
    return done.error ? std::nullopt : reply;
}

std::optional<QVariantMap> DVNetworking::requestExternalLink(const QString& method, const QString& docID,
                                                             std::optional<qint64> endTime, ErrorOut error)
{
    QVariantMap body = docid(docID);
    if (endTime)
        body.insert(QStringLiteral("endtime"), *endTime);
    const Exchange done = exchange(signedFileUrl(QStringLiteral("link"), method), JsonReply::compact(body), false);
    std::optional<QVariantMap> reply = parsed(done, error);
    return done.error ? std::nullopt : reply;
}

// Sends all the ids but returns a single map, the first of the reply array. For a reply of two
// maps the second is left out, so this suits asking about one document at a time.
std::optional<QVariantMap> DVNetworking::checkFileFavorite(const QStringList& docIDs, ErrorOut error)
{
    const Exchange done = exchange(signedFileUrl(QStringLiteral("favorites"), QStringLiteral("check")),
                                   JsonReply::compact({{QStringLiteral("docids"), docIDs}}), true);
    if (!done.data)
        return std::nullopt;
    if (done.error) {
        if (error)
            *error = done.error;
        return std::nullopt;
    }
    const auto list = JsonReply::parseArray(*done.data);
    // The type is tested first because toMap on a value that is not a map gives an empty map,
    // which would pass for a real answer.
    if (!list || list->isEmpty() || list->first().typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return list->first().toMap();
}

// Returns the raw listing of one folder. Here error receives the exchange's own error, while
// requestEntries hands out the mapped one, so the two cannot be compared by the same codes without
// care.
std::optional<QByteArray> DVNetworking::requestDirectoryListWithDocID(const QString& docID, bool needAttr, ErrorOut error)
{
    const Exchange done = exchange(signedFileUrl(QStringLiteral("dir"), QStringLiteral("list")),
                                   JsonReply::compact({{QStringLiteral("docid"), docID}, {QStringLiteral("attr"), needAttr}}),
                                   false);
    // Assigned in every case, so a success also clears an error left from an earlier call.
    if (error)
        *error = done.error;
    if (!done.error)
        return done.data;
    // The mapped error serves only to decide whether the session ends. It is handled after error
    // is filled, so the caller's value is set whatever that handling does.
    SessionEnding::handleMappedError(ErrorMessage::errorForErrorList(*done.error), SessionEnding::sessionEndingCodes());
    return std::nullopt;
}

// The short form fixes ondup at 1; a caller that wants another value uses the overload below.
std::optional<QByteArray> DVNetworking::requestCreateDirWithParentDocID(const QString& parentDocID, const QString& name,
                                                                        ErrorOut error)
{
    return requestCreateDirWithParentDocID(parentDocID, name, 1, error);
}

// The data is returned as it arrived, even when error is set, so a caller should test error before
// it reads the bytes as a new folder.
std::optional<QByteArray> DVNetworking::requestCreateDirWithParentDocID(const QString& parentDocID, const QString& name,
                                                                        qint64 ondup, ErrorOut error)
{
    const Exchange done = exchange(signedFileUrl(QStringLiteral("dir"), QStringLiteral("create")),
                                   JsonReply::compact({{QStringLiteral("docid"), parentDocID},
                                                       {QStringLiteral("name"), name},
                                                       {QStringLiteral("ondup"), ondup}}),
                                   false);
    if (error)
        *error = done.error;
    return done.data;
}

// The file and folder forms differ only in the URL. Nothing here checks the id, so the caller must
// know which kind it names and choose between this and requestRemoveDirWithDocID.
bool DVNetworking::requestRemoveFileWithDocID(const QString& docID, ErrorOut error)
{
    return succeeded(exchange(signedFileUrl(QStringLiteral("file"), QStringLiteral("delete")), JsonReply::compact(docid(docID)),
                              false),
                     error);
}

bool DVNetworking::requestRemoveDirWithDocID(const QString& docID, ErrorOut error)
{
    return succeeded(exchange(signedFileUrl(QStringLiteral("dir"), QStringLiteral("delete")), JsonReply::compact(docid(docID)),
                              false),
                     error);
}

namespace {

// The name the server gave the document, from a rename reply; the wished name when the reply names none.
QString nameFromRenameReply(const std::optional<QByteArray>& data, const QString& wished)
{
    // Missing data, a reply that is no JSON object and a missing name all end as an empty string,
    // so one test covers them. If "a.txt" is wished and the reply names "a (1).txt", the result is
    // "a (1).txt"; an empty object gives "a.txt".
    const QString name = data ? JsonReply::parseObject(*data).value_or(QVariantMap()).value(QStringLiteral("name")).toString()
                              : QString();
    return name.isEmpty() ? wished : name;
}

} // namespace

// Renames a file and can report the name it ended up with, which may differ from newName. A caller
// that keeps the name locally should take it from nameOnServer.
bool DVNetworking::requestRenameFileWithDocID(const QString& docID, const QString& newName, ErrorOut error,
                                              QString* nameOnServer)
{
    const Exchange done = exchange(signedFileUrl(QStringLiteral("file"), QStringLiteral("rename")),
                                   JsonReply::compact({{QStringLiteral("docid"), docID},
                                                       {QStringLiteral("name"), newName},
                                                       {QStringLiteral("ondup"), 2}}),
                                   false);
    const bool ok = succeeded(done, error);
    // nameOnServer is written only after a success, so on failure it keeps the value the caller
    // put there.
    if (ok && nameOnServer)
        *nameOnServer = nameFromRenameReply(done.data, newName);
    return ok;
}

// Follows the same steps as requestRenameFileWithDocID, with the same rule that nameOnServer
// changes only on success; a change to one usually belongs in both.
bool DVNetworking::requestRenameDirWithDocID(const QString& docID, const QString& newName, ErrorOut error,
                                             QString* nameOnServer)
{
    const Exchange done = exchange(signedFileUrl(QStringLiteral("dir"), QStringLiteral("rename")),
                                   JsonReply::compact({{QStringLiteral("docid"), docID},
                                                       {QStringLiteral("name"), newName},
                                                       {QStringLiteral("ondup"), 2}}),
                                   false);
    const bool ok = succeeded(done, error);
    if (ok && nameOnServer)
        *nameOnServer = nameFromRenameReply(done.data, newName);
    return ok;
}

// Moves the file under a new parent. The body carries no name and no ondup, and a name in the
// reply is not passed on, unlike in the rename calls.
bool DVNetworking::requestMoveFileWithDocID(const QString& docID, const QString& destParentDocID, ErrorOut error)
{
    return succeeded(exchange(signedFileUrl(QStringLiteral("file"), QStringLiteral("move")),
                              JsonReply::compact({{QStringLiteral("docid"), docID},
                                                  {QStringLiteral("destparent"), destParentDocID}}),
                              false),
                     error);
}

bool DVNetworking::requestMoveDirWithDocID(const QString& docID, const QString& destParentDocID, ErrorOut error)
{
    return succeeded(exchange(signedFileUrl(QStringLiteral("dir"), QStringLiteral("move")),
                              JsonReply::compact({{QStringLiteral("docid"), docID},
                                                  {QStringLiteral("destparent"), destParentDocID}}),
                              false),
                     error);
}

// The lock calls go to signedAuthUrl, not to signedFileUrl as the file changes do. The reply map
// is returned as a whole, and an empty result means that no usable reply came.
std::optional<QVariantMap> DVNetworking::requestLockFileWithDocID(const QString& docID, ErrorOut error)
{
    return parsed(exchange(signedAuthUrl(QStringLiteral("autolock"), QStringLiteral("trylock")),
                           JsonReply::compact(docid(docID)), false),
                  error);
}

bool DVNetworking::requestUnLockFileWithDocID(const QString& docID, ErrorOut error)
{
    return succeeded(exchange(signedAuthUrl(QStringLiteral("autolock"), QStringLiteral("unlock")),
                              JsonReply::compact(docid(docID)), false),
                     error);
}

// Takes several ids in one request, whereas locking and unlocking take one each. The list travels
// under "lockinfos" as plain id strings.
std::optional<QVariantMap> DVNetworking::requestRefreshLockFile(const QStringList& docIDs, ErrorOut error)
{
    return parsed(exchange(signedAuthUrl(QStringLiteral("autolock"), QStringLiteral("refresh")),
                           JsonReply::compact({{QStringLiteral("lockinfos"), docIDs}}), false),
                  error);
}

std::optional<QVariantMap> DVNetworking::requestGetDirLockInfoWithDocID(const QString& docID, ErrorOut error)
{
    return parsed(exchange(signedAuthUrl(QStringLiteral("autolock"), QStringLiteral("getdirlockinfo")),
                           JsonReply::compact(docid(docID)), false),
                  error);
}

// Fetches a file part by part until totalSize bytes are gathered. With totalSize 10 and parts of
// 4, 4 and 2 bytes, the loop runs at sizes 0, 4 and 8 with sn 0, 1 and 2, then stops at 10. It is
// all or nothing: any failed part discards what was read.
std::optional<QByteArray> DVNetworking::requestFileDataWithDocID(const QString& docID, qint64 totalSize)
{
    // An empty file therefore yields no value rather than an empty array, so the caller must
    // handle size zero itself.
    if (totalSize <= 0)
        return std::nullopt;
    QByteArray content;
    for (qint64 sn = 0; content.size() < totalSize; ++sn) {
        const Exchange done = exchange(signedFileUrl(QStringLiteral("file"), QStringLiteral("download")),
                                       JsonReply::indented({{QStringLiteral("docid"), docID}, {QStringLiteral("sn"), sn}}),
                                       false);
        if (!done.data || done.error)
            return std::nullopt;
        // Each part is a separate reply with its own header, so the boundary is read anew in every
        // round.
        const QByteArray contentType = done.response.header("content-type");
        const qsizetype at = contentType.indexOf("boundary=");
        if (at < 0)
            return std::nullopt;
        // Nine is the length of "boundary=". From boundary="ab";charset=x this leaves
        // "ab";charset=x, the cut at the semicolon leaves "ab" in quotes, and the step after that
        // removes them.
        QByteArray boundary = contentType.mid(at + 9);
        if (const qsizetype end = boundary.indexOf(';'); end >= 0)
            boundary.truncate(end);
        // Trimming comes before the quote test, since a trailing space would hide the closing
        // quote.
        boundary = boundary.trimmed();
        // A single quote character both starts and ends with a quote; the size test keeps it from
        // being treated as a pair.
        if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() >= 2)
            boundary = boundary.mid(1, boundary.size() - 2);
        if (boundary.isEmpty())
            return std::nullopt;
        // In a multipart body the delimiter is the boundary with two dashes in front, which the
        // header value lacks. The first two bytes of the extracted data are skipped, so a result
        // of two bytes or fewer counts as empty.
        const QByteArray part =
            Common::getDataWithBoundary(QStringLiteral("--") + QString::fromLatin1(boundary), *done.data).mid(2);
        // A round that brings nothing would never reach the total: stop rather than ask for ever.
        if (part.isEmpty())
            return std::nullopt;
        content.append(part);
    }
    return content;
}

// Reads one range in a single request. Size comes before offset and both are qint64, so swapped
// arguments would compile without a warning.
std::optional<QByteArray> DVNetworking::requestFileDataWithDocID(const QString& docID, qint64 size, qint64 offset)
{
    // The asked-for bytes come whole in one reply, so its bound follows the size asked for.
    constexpr qint64 kEnvelope = 64 * 1024;
    // The envelope leaves 65536 bytes beyond the content. A read of 104857600 bytes sets the bound
    // to at least 104923136, while a small read keeps the default limit.
    const qint64 limit = std::max(HttpRequest::defaultReplyLimit, size + kEnvelope);
    return exchange(signedFileUrl(QStringLiteral("file"), QStringLiteral("read")),
                    JsonReply::indented({{QStringLiteral("docid"), docID},
                                         {QStringLiteral("offset"), offset},
                                         {QStringLiteral("length"), size}}),
                    false, 0, {}, limit)
        .data;
}

// Builds a body of two parts, content first and JSON description second, and posts it. With
// boundary B the bytes are --B, a blank line, the content, --B, a blank line, the description and
// --B--. The parts have no headers of their own, hence the two line breaks straight after each
// delimiter.
std::optional<QByteArray> DVNetworking::multipart(const QString& url, const QByteArray& content, const QByteArray& description,
                                                  std::optional<DVError>* error)
{
    // The boundary must not occur inside the content, or the receiver would end that part too
    // early; a fresh one is made for each request.
    const QByteArray boundary = DVApiManager::randomBoundaryWithLength(16).toLatin1();
    QByteArray body;
    body += "--" + boundary + "\r\n\r\n";
    body += content;
    body += "\r\n--" + boundary + "\r\n\r\n";
    body += description;
    body += "\r\n--" + boundary + "--";
    // The header carries the boundary without the leading dashes and must name the same value as
    // the body, or the parts cannot be found.
    const Exchange done = exchange(url, body, false, 0, {{"Content-Type", "multipart/form-data;boundary=" + boundary}});
    if (error)
        *error = done.error;
    return done.data;
}

// Creates an empty file by uploading no content, with a length of 0 in the description to match.
std::optional<QByteArray> DVNetworking::requestCreateFileWithParentDocID(const QString& parentDocID, const QString& name,
                                                                         ErrorOut error)
{
    const QByteArray description = JsonReply::indented({{QStringLiteral("docid"), parentDocID},
                                                        {QStringLiteral("name"), name},
                                                        {QStringLiteral("ondup"), 3},
                                                        {QStringLiteral("length"), 0}});
    // A local error is used so that the failure can be examined and rebuilt even when the caller
    // passes no ErrorOut. Errors of other domains pass on unchanged.
    std::optional<DVError> failure;
    const auto data = multipart(signedFileUrl(QStringLiteral("file"), QStringLiteral("upload")), {}, description, &failure);
    // This request reports the server's code and text only.
    if (failure && failure->domain() == DVServerErrorDomain)
        failure = DVError(DVServerErrorDomain, failure->code(), failure->description());
    if (error)
        *error = failure;
    return data;
}

std::optional<QByteArray> DVNetworking::requestUploadFileWithDocID(const QString& docID, const QByteArray& contents)
{
    // The length is taken from the same array that is sent as the content part, so the two agree.
    // No error is reported; the caller has only the returned data to go by.
    const QByteArray description = JsonReply::compact({{QStringLiteral("docid"), docID},
                                                       {QStringLiteral("ondup"), 3},
                                                       {QStringLiteral("length"), contents.size()}});
    return multipart(signedFileUrl(QStringLiteral("file"), QStringLiteral("upload")), contents, description, nullptr);
}
