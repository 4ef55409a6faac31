/*
 * Serves one POST route through which a test steers a running server: it plants faults, reads and
 * clears the request log, and ends or prepares sign-ins. install checks the caller first and hands
 * only accepted requests to run, which picks the action by method name and works on the state in
 * ServerContext. Refusals and results alike become an ApiReply that is written out in one place.
 */
#include "docserver/AdminEndpoint.h"

#include "docserver/ApiReply.h"
#include "docserver/ErrorCodes.h"
#include "docserver/Identifiers.h"
#include "docserver/ServerContext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <httplib.h>

namespace AdminEndpoint {
namespace {

bool isLoopback(const std::string& address)
{
    return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

ApiReply refused()
{
    // A wrong address, a wrong secret and an unset secret get the same reply, so the caller cannot
    // tell which test failed.
    return ApiReply::error(ErrorCodes::NoPermission, QStringLiteral("拒绝访问。"),
                           QStringLiteral("The admin endpoint answers loopback callers with the admin secret only."));
}

ApiReply run(ServerContext& context, const QString& method, const QJsonObject& body)
{
    if (method == QLatin1String("addfault")) {
        QString error;
        // The whole body is the fault description. If it does not parse, the parser's message goes
        // out as the cause and no fault is added.
        const auto fault = Fault::fromJson(body, &error);
        if (!fault)
            return ApiReply::error(ErrorCodes::InvalidParameter, QStringLiteral("参数错误。"), error);
        context.faults.add(*fault);
        return ApiReply::success();
    }
    if (method == QLatin1String("clearfaults")) {
        context.faults.clear();
        return ApiReply::success();
    }
    if (method == QLatin1String("faults")) {
        QJsonArray faults;
        for (const Fault& fault : context.faults.pending())
            faults.append(fault.toJson());
        return ApiReply::success({{QStringLiteral("faults"), faults}});
    }
    if (method == QLatin1String("requestlog")) {
        QJsonArray entries;
        for (const LoggedRequest& entry : context.requestLog.entries())
            entries.append(entry.toJson());
        return ApiReply::success({{QStringLiteral("entries"), entries}});
    }
    if (method == QLatin1String("clearrequestlog")) {
        context.requestLog.clear();
        return ApiReply::success();
    }
    if (method == QLatin1String("expiretoken") || method == QLatin1String("revoketoken")) {
        // A missing tokenid reads as an empty string, and the reply is success in either case, so
        // success does not prove that the token existed.
        const QString token = body.value(QStringLiteral("tokenid")).toString();
        if (method == QLatin1String("expiretoken"))
            context.sessions.expire(token);
        else
            context.sessions.revoke(token);
        return ApiReply::success();
    }
    if (method == QLatin1String("revokeuser") || method == QLatin1String("issueticket")) {
        // Callers name the account by its sign-in name while sessions go by user id, so the lookup
        // translates between them.
        const auto account = context.accounts.byAccountName(body.value(QStringLiteral("account")).toString());
        if (!account)
            return ApiReply::error(ErrorCodes::InvalidParameter, QStringLiteral("参数错误。"),
                                   QStringLiteral("No such account."));
        if (method == QLatin1String("revokeuser")) {
            context.sessions.revokeAllOf(account->userid);
            return ApiReply::success();
        }
        // The ticket can be traded for a token through getByThirdParty in AuthHandlers.cpp,
        // provided a third-party id is configured.
        return ApiReply::success({{QStringLiteral("ticket"), context.sessions.issueTicket(account->userid)}});
    }
    return ApiReply::error(ErrorCodes::UnknownMethod, QStringLiteral("不支持的请求。"),
                           QStringLiteral("No admin method \"%1\".").arg(method));
}

} // namespace

void install(httplib::Server& server, ServerContext& context)
{
    // The handler keeps a reference to context, so the context must live as long as the server can
    // take requests.
    server.Post("/v1/admin", [&context](const httplib::Request& request, httplib::Response& response) {
        ApiReply reply;
        const QByteArray secret = QByteArray::fromStdString(request.get_header_value("X-Dorvane-Admin"));
        // An empty adminSecret turns the endpoint off. It needs its own test because a missing
        // header also reads as empty.
        if (!isLoopback(request.remote_addr) || context.adminSecret.isEmpty()
            || !Identifiers::constantTimeEquals(secret, context.adminSecret)) {
            reply = refused();
        } else {
            // A body that is not a JSON object becomes an empty object, so methods without
            // arguments work with no body.
            const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request.body));
            reply = run(context, QString::fromStdString(request.get_param_value("method")), document.object());
        }
        response.status = reply.httpStatus;
        response.set_content(reply.toBytes().toStdString(), "application/json; charset=utf-8");
    });
}

} // namespace AdminEndpoint
