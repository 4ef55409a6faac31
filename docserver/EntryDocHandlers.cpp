/*
 * Answers which libraries the signed-in user can enter, all of them or those of one document type,
 * and which type a given document belongs to. Both listings go through librariesOf(), which takes
 * the user's visible libraries and has DocumentAccess describe each one. registerRoutes() binds
 * the handlers to their names under "entrydoc", each for signed-in callers only.
 */
#include "docserver/EntryDocHandlers.h"

#include "docserver/DocumentAccess.h"
#include "docserver/ServerContext.h"
#include "docserver/ServiceRouter.h"

#include <QJsonArray>

namespace EntryDocHandlers {
namespace {

// The order matters: getByType() maps number n to entry n - 1, so 2 means "groupdoc".
const QStringList documentTypes = {QStringLiteral("userdoc"), QStringLiteral("groupdoc"), QStringLiteral("customdoc"),
                                   QStringLiteral("sharedoc"), QStringLiteral("archivedoc")};

QJsonArray librariesOf(ServerContext& context, const QString& userid, const QString& doctype)
{
    DocumentAccess access(context, userid);
    QJsonArray out;
    for (const Document& library : context.members.visibleLibraries(userid)) {
        // An empty doctype means no filter, which is how get() asks for everything.
        if (!doctype.isEmpty() && library.doctype != doctype)
            continue;
        const auto rights = context.members.rightsOf(library.docid, userid);
        out.append(access.descriptor(library, rights.value_or(0)));
    }
    return out;
}

ApiReply get(ServerContext& context, const ApiCall& call)
{
    return ApiReply::success({{QStringLiteral("docinfos"), librariesOf(context, call.caller.userid, {})}});
}

// The type is given by name ("groupdoc") or by number (1 "userdoc" to 5 "archivedoc").
ApiReply getByType(ServerContext& context, const ApiCall& call)
{
    const QJsonValue value = call.body.value(QStringLiteral("doctype"));
    QString doctype = value.toString();
    // toString() gives an empty string for a JSON number, so numbers need their own branch. A
    // fraction such as 2.5 becomes 0 in toInt() and is refused.
    if (value.isDouble()) {
        const int number = value.toInt();
        doctype = number >= 1 && number <= 5 ? documentTypes.at(number - 1) : QString();
    } else if (!doctype.isEmpty() && doctype.at(0).isDigit()) {
        // Digits sent as a string are accepted too: "3" becomes "customdoc", while "3x" fails to
        // convert, gives 0 and ends up empty.
        const int number = doctype.toInt();
        doctype = number >= 1 && number <= 5 ? documentTypes.at(number - 1) : QString();
    }
    // This also stops an empty or missing type, which librariesOf() would otherwise take as a
    // request for all libraries.
    if (!documentTypes.contains(doctype))
        return DocumentErrors::invalidParameter(QStringLiteral("\"doctype\" names no document type."));
    return ApiReply::success({{QStringLiteral("docinfos"), librariesOf(context, call.caller.userid, doctype)}});
}

ApiReply getDocType(ServerContext& context, const ApiCall& call)
{
    ApiReply error;
    // Going through find() means the type is told only for documents the caller may see.
    const auto found = DocumentAccess(context, call.caller.userid).find(call.text("docid"), &error);
    if (!found)
        return error;
    const auto library = context.documents.find(found->document.library);
    return ApiReply::success({{QStringLiteral("doctype"), library ? library->doctype : QString()}});
}

} // namespace

void registerRoutes(ServiceRouter& router)
{
    using A = ServiceRouter::Access;
    const QString s = QStringLiteral("entrydoc");
    router.add(s, QStringLiteral("get"), A::SignedIn, get);
    router.add(s, QStringLiteral("getbytype"), A::SignedIn, getByType);
    router.add(s, QStringLiteral("getdoctype"), A::SignedIn, getDocType);
}

} // namespace EntryDocHandlers
