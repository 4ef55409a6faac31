/*
 * Answers the folder requests of the "dir" service. Listing is done here through DocumentAccess;
 * the handlers that change the tree or suggest a name only take fields from the call and pass them
 * to a TreeOperations made for that one request. registerRoutes ties each handler to its method
 * name.
 */
#include "docserver/DirHandlers.h"

#include "docserver/DocumentAccess.h"
#include "docserver/ServerContext.h"
#include "docserver/ServiceRouter.h"
#include "docserver/TreeOperations.h"

#include <QJsonArray>

namespace DirHandlers {
namespace {

// Folders under "dirs", files under "files"; "attr" only when the request asks for it.
ApiReply list(ServerContext& context, const ApiCall& call)
{
    DocumentAccess access(context, call.caller.userid);
    ApiReply error;
    // Either gives the folder together with the caller's rights on it, or fills the error reply
    // that is returned as it stands.
    const auto folder = access.findFolder(call.text("docid"), &error);
    if (!folder)
        return error;
    // Only a JSON true counts: a missing "attr", or a number such as 1, falls back to false.
    const bool withAttr = call.body.value(QStringLiteral("attr")).toBool(false);
    QJsonArray dirs, files;
    for (const Document& child : context.documents.children(folder->document.docid)) {
        // The folder's rights are handed on for each child, so they are looked up once per
        // listing.
        QJsonObject descriptor = access.descriptor(child, folder->rights);
        if (!withAttr)
            descriptor.remove(QStringLiteral("attr"));
        (child.isFolder() ? dirs : files).append(descriptor);
    }
    return ApiReply::success({{QStringLiteral("dirs"), dirs}, {QStringLiteral("files"), files}});
}

ApiReply create(ServerContext& context, const ApiCall& call)
{
    return TreeOperations(context, call).createDirectory(call.text("docid"), call.text("name"),
                                                         TreeOperations::ondupOf(call));
}

// The closing flag here and in rename, move and suggestName is fixed by the handler, not read from
// the request.
ApiReply remove(ServerContext& context, const ApiCall& call)
{
    return TreeOperations(context, call).remove(call.text("docid"), true);
}

ApiReply rename(ServerContext& context, const ApiCall& call)
{
    return TreeOperations(context, call).rename(call.text("docid"), call.text("name"), TreeOperations::ondupOf(call), true);
}

ApiReply move(ServerContext& context, const ApiCall& call)
{
    return TreeOperations(context, call).move(call.text("docid"), call.text("destparent"),
                                              TreeOperations::ondupOf(call), true);
}

ApiReply suggestName(ServerContext& context, const ApiCall& call)
{
    return TreeOperations(context, call).suggestName(call.text("docid"), call.text("name"), false);
}

} // namespace

// Each route asks for a signed-in caller, whose userid list relies on. The method strings are what
// clients send; "delete" maps to remove because delete is a C++ keyword.
void registerRoutes(ServiceRouter& router)
{
    using A = ServiceRouter::Access;
    const QString s = QStringLiteral("dir");
    router.add(s, QStringLiteral("list"), A::SignedIn, list);
    router.add(s, QStringLiteral("create"), A::SignedIn, create);
    router.add(s, QStringLiteral("delete"), A::SignedIn, remove);
    router.add(s, QStringLiteral("rename"), A::SignedIn, rename);
    router.add(s, QStringLiteral("move"), A::SignedIn, move);
    router.add(s, QStringLiteral("getsuggestname"), A::SignedIn, suggestName);
}

} // namespace DirHandlers
