#include "docserver/FileHandlers.h"

#include "docserver/DocumentAccess.h"
#include "docserver/ObjectRequest.h"
#include "docserver/Rights.h"
#include "docserver/ServerListing.h"
#include "docserver/ServerContext.h"
#include "docserver/ServiceRouter.h"
#include "docserver/TreeOperations.h"

#include <QJsonArray>

namespace FileHandlers {
namespace {

ApiReply convertPath(ServerContext& context, const ApiCall& call)
{
    ApiReply error;
    const auto found = DocumentAccess(context, call.caller.userid).find(call.text("docid"), &error);
    if (!found)
        return error;
    return ApiReply::success({{QStringLiteral("namepath"), context.documents.namePath(found->document.docid)}});
}

// "Library/folder/file" among the caller's libraries.
ApiReply infoByPath(ServerContext& context, const ApiCall& call)
{
    const auto found = ServerListing::documentAtPath(context, context.members.visibleLibraries(call.caller.userid),
                                                     call.text("namepath"));
    if (!found)
        return DocumentErrors::notFound();
    const auto rights = context.members.rightsOf(found->library, call.caller.userid);
    return ApiReply::success(DocumentAccess(context, call.caller.userid).descriptor(*found, rights.value_or(0)));
}

ApiReply remove(ServerContext& context, const ApiCall& call)
{
    return TreeOperations(context, call).remove(call.text("docid"), false);
}

ApiReply rename(ServerContext& context, const ApiCall& call)
{
    return TreeOperations(context, call).rename(call.text("docid"), call.text("name"), TreeOperations::ondupOf(call),
                                                false);
}

ApiReply move(ServerContext& context, const ApiCall& call)
{
    return TreeOperations(context, call).move(call.text("docid"), call.text("destparent"),
                                              TreeOperations::ondupOf(call), false);
}

ApiReply suggestName(ServerContext& context, const ApiCall& call)
{
    return TreeOperations(context, call).suggestName(call.text("docid"), call.text("name"), true);
}

// The host the object URL names: the one the client reached the server by ("reqhost"), when it is a
// plain host name or address; otherwise the host the server listens on.
ApiReply osDownload(ServerContext& context, const ApiCall& call)
{
    ApiReply error;
    const auto found = DocumentAccess(context, call.caller.userid).findFile(call.text("docid"), &error);
    if (!found)
        return error;
    if (!(found->rights & Rights::Download))
        return DocumentErrors::noPermission();
    const Document& file = found->document;
    // Signed only after visibility and the download right are settled, as the client fetches the
    // content with this request and not through this handler.
    const QJsonArray authRequest = ObjectRequest::signedRequest(context, QStringLiteral("GET"), file.object, call.text("reqhost"));
    return ApiReply::success({{QStringLiteral("authrequest"), authRequest},
                              {QStringLiteral("docid"), file.docid},
                              {QStringLiteral("name"), file.name},
                              {QStringLiteral("rev"), file.rev},
                              {QStringLiteral("size"), file.size}});
}

} // namespace

void registerRoutes(ServiceRouter& router)
{
    using A = ServiceRouter::Access;
    const QString s = QStringLiteral("file");
    router.add(s, QStringLiteral("convertpath"), A::SignedIn, convertPath);
    router.add(s, QStringLiteral("getinfobypath"), A::SignedIn, infoByPath);
    router.add(s, QStringLiteral("getsuggestname"), A::SignedIn, suggestName);
    router.add(s, QStringLiteral("delete"), A::SignedIn, remove);
    router.add(s, QStringLiteral("rename"), A::SignedIn, rename);
    router.add(s, QStringLiteral("move"), A::SignedIn, move);
    router.add(s, QStringLiteral("osdownload"), A::SignedIn, osDownload);
}

} // namespace FileHandlers
