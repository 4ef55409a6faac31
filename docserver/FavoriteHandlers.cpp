#include "docserver/FavoriteHandlers.h"

#include "docserver/DocumentAccess.h"
#include "docserver/ServerContext.h"
#include "docserver/ServiceRouter.h"

#include <QJsonArray>

namespace FavoriteHandlers {
namespace {

ApiReply add(ServerContext& context, const ApiCall& call)
{
    ApiReply error;
    const auto found = DocumentAccess(context, call.caller.userid).find(call.text("docid"), &error);
    if (!found)
        return error;
    context.favorites.add(call.caller.userid, found->document.docid);
    return ApiReply::success();
}

ApiReply remove(ServerContext& context, const ApiCall& call)
{
    ApiReply error;
    const auto found = DocumentAccess(context, call.caller.userid).find(call.text("docid"), &error);
    if (!found)
        return error;
    // Deleting needs a visible document too: for a docid the lookup refuses, the caller gets that
    // error and the stored row stays.
    context.favorites.remove(call.caller.userid, found->document.docid);
    return ApiReply::success();
}

// One element per asked document, in the order asked; a document the caller cannot see is no
// favourite.
ApiReply check(ServerContext& context, const ApiCall& call)
{
    const QJsonArray ids = call.body.value(QStringLiteral("docids")).toArray();
    if (ids.isEmpty())
        return DocumentErrors::invalidParameter(QStringLiteral("\"docids\" is missing or empty."));
    DocumentAccess access(context, call.caller.userid);
    QJsonArray out;
    for (const QJsonValue& id : ids) {
        const QString docid = id.toString();
        ApiReply ignored;
        // The order matters: the store is asked only after the lookup succeeds, so a row left over
        // from a document now hidden reads as false.
        const bool favorited = access.find(docid, &ignored) && context.favorites.isFavorite(call.caller.userid, docid);
        // An id that is not a string is answered with an empty docid, which keeps the reply as
        // long as the request.
        out.append(QJsonObject{{QStringLiteral("docid"), docid}, {QStringLiteral("favorited"), favorited}});
    }
    return ApiReply::successArray(out);
}

// The caller's favourites that the caller can still see, each with its path from the library down.
ApiReply list(ServerContext& context, const ApiCall& call)
{
    DocumentAccess access(context, call.caller.userid);
    QJsonArray out;
    for (const QString& docid : context.favorites.documentsOf(call.caller.userid)) {
        ApiReply ignored;
        const auto found = access.find(docid, &ignored);
        if (!found)
            continue;
        const Document& d = found->document;
        out.append(QJsonObject{{QStringLiteral("docid"), d.docid},
                               {QStringLiteral("name"), d.kind == DocumentKind::Library ? QString(d.name).replace(QLatin1Char('\\'), QLatin1Char('/')) : d.name},
                               {QStringLiteral("size"), d.size},
                               {QStringLiteral("modified"), d.modified},
                               {QStringLiteral("path"), QStringLiteral("gns://") + context.documents.namePath(d.docid)}});
    }
    return ApiReply::success({{QStringLiteral("docinfos"), out}});
}

} // namespace

void registerRoutes(ServiceRouter& router)
{
    using A = ServiceRouter::Access;
    const QString s = QStringLiteral("favorites");
    router.add(s, QStringLiteral("add"), A::SignedIn, add);
    router.add(s, QStringLiteral("delete"), A::SignedIn, remove);
    router.add(s, QStringLiteral("check"), A::SignedIn, check, true);
    router.add(s, QStringLiteral("list"), A::SignedIn, list);
}

} // namespace FavoriteHandlers
