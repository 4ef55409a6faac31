/*
 * Answers the get, open and close calls of the "link" service with JSON replies built from the
 * link store. get and open pass through linkable, which settles access and the download right
 * before the store is touched, and both shape their answer with linkReply. Ending times are
 * absolute microseconds throughout.
 */
#include "docserver/LinkHandlers.h"

#include "docserver/DocumentAccess.h"
#include "docserver/Identifiers.h"
#include "docserver/ObjectRequest.h"
#include "docserver/Rights.h"
#include "docserver/ServerContext.h"
#include "docserver/ServiceRouter.h"

namespace LinkHandlers {
namespace {

// One day in microseconds, 86,400,000,000; the LL suffix keeps the product out of 32-bit int,
// which it would overflow.
constexpr qint64 kDay = 24LL * 3600 * 1000 * 1000;

// Without a link, address stays empty and endtime is 0, so the reply has the same three fields
// either way.
QJsonObject linkReply(const ServerContext& context, const QString& docid, const std::optional<ExternalLink>& link,
                      const QString& reqhost)
{
    QString address;
    if (link) {
        address = QStringLiteral("%1://%2:%3/link/%4")
                      .arg(context.options.https ? QStringLiteral("https") : QStringLiteral("http"),
                           ObjectRequest::objectHost(context, reqhost), QString::number(context.authPort.load()), link->token);
    }
    return {{QStringLiteral("docid"), docid},
            {QStringLiteral("link"), address},
            {QStringLiteral("endtime"), link ? link->endtime : 0}};
}

// The file, when the caller may see and download it; otherwise *error is the reply.
std::optional<VisibleDocument> linkable(ServerContext& context, const ApiCall& call, ApiReply* error)
{
    auto found = DocumentAccess(context, call.caller.userid).findFile(call.text("docid"), error);
    // rights is a bit mask, so a caller may find the file and still be refused here.
    if (found && !(found->rights & Rights::Download)) {
        *error = DocumentErrors::noPermission();
        return std::nullopt;
    }
    return found;
}

ApiReply get(ServerContext& context, const ApiCall& call)
{
    ApiReply error;
    const auto found = linkable(context, call, &error);
    if (!found)
        return error;
    const QString docid = found->document.docid;
    return ApiReply::success(linkReply(context, docid, context.links.forDocument(docid), call.text("reqhost")));
}

ApiReply open(ServerContext& context, const ApiCall& call)
{
    ApiReply error;
    const auto found = linkable(context, call, &error);
    if (!found)
        return error;
    // now is read once, so the default and both limits below are measured from the same instant.
    const qint64 now = Identifiers::nowMicroseconds();
    qint64 endtime = now + 7 * kDay;
    // Only an absent field takes the default; a JSON null is present and is refused as no number.
    if (const QJsonValue asked = call.body.value(QStringLiteral("endtime")); !asked.isUndefined()) {
        if (!asked.isDouble())
            return DocumentErrors::invalidParameter(QStringLiteral("\"endtime\" is no number."));
        // toInteger gives 0 for a number with a fraction, which the next check then refuses as
        // past.
        endtime = asked.toInteger();
        if (endtime <= now || endtime > now + 366 * kDay)
            return DocumentErrors::invalidParameter(QStringLiteral("\"endtime\" is past or more than a year ahead."));
    }
    const QString docid = found->document.docid;
    const ExternalLink link = context.links.open(docid, call.caller.userid, endtime);
    return ApiReply::success(linkReply(context, docid, link, call.text("reqhost")));
}

ApiReply close(ServerContext& context, const ApiCall& call)
{
    ApiReply error;
    // Asks only that find succeeds for the caller, not for the download right as linkable does.
    const auto found = DocumentAccess(context, call.caller.userid).find(call.text("docid"), &error);
    if (!found)
        return error;
    context.links.close(found->document.docid);
    return ApiReply::success();
}

} // namespace

void registerRoutes(ServiceRouter& router)
{
    using A = ServiceRouter::Access;
    const QString s = QStringLiteral("link");
    router.add(s, QStringLiteral("get"), A::SignedIn, get);
    router.add(s, QStringLiteral("open"), A::SignedIn, open);
    router.add(s, QStringLiteral("close"), A::SignedIn, close);
}

} // namespace LinkHandlers
