#include "docserver/ServiceRouter.h"

#include "docserver/ConnectionDropper.h"
#include "docserver/ErrorCodes.h"
#include "docserver/ServerContext.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <cstdio>
#include "docserver/RequestLog.h"
#include <httplib.h>

namespace {

const char* const kRawContentTypeHeader = "X-Dorvane-Raw-Content-Type";

QString param(const httplib::Request& request, const char* name)
{
    return QString::fromStdString(request.get_param_value(name));
}

} // namespace

// QHash::insert() replaces an entry with the same key, so the last registration of a method wins.
void ServiceRouter::add(const QString& service, const QString& method, Access access, Handler handler,
                        bool replyIsArray)
{
    routes_.insert(service + QLatin1Char('.') + method, Route{access, std::move(handler), replyIsArray});
}

void ServiceRouter::add(const QString& service, const QString& method, Access access, ContextHandler handler,
                        bool replyIsArray)
{
    ServerContext* context = &context_;
    // A lambda with captures cannot turn into a ContextHandler pointer, so this call picks the
    // Handler overload and does not recurse.
    add(service, method, access, [context, handler](const ApiCall& call) { return handler(*context, call); },
        replyIsArray);
}

void ServiceRouter::addRawBody(const QString& service, const QString& method, Access access, ContextHandler handler)
{
    add(service, method, access, handler);
    routes_[service + QLatin1Char('.') + method].rawBody = true;
}

void ServiceRouter::install(httplib::Server& server)
{
    auto ping = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response, QStringLiteral("ping"));
    };
    server.Post("/v1/ping", ping);
    server.Get("/v1/ping", ping);
    server.Post(R"(/v1/([a-z0-9]+))", [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response, QString::fromStdString(request.matches[1]));
    });
    // A POST without Content-Length and without Transfer-Encoding has an empty body (HTTP/1.1), but the
    // HTTP library would wait for one and refuse it; such requests are answered here, before it reads.
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        // A request on a connection kept open waits here while the server is stalled.
        context_.waitWhileStalled();
        static const QRegularExpression servicePath(QStringLiteral("^/v1/([a-z0-9]+)$"));
        const auto match = servicePath.match(QString::fromStdString(request.path));
        if (request.method == "POST" && match.hasMatch())
            keepMultipartBodyRaw(const_cast<httplib::Request&>(request), match.captured(1));
        if (request.method != "POST" || request.has_header("Content-Length") || request.has_header("Transfer-Encoding"))
            return httplib::Server::HandlerResponse::Unhandled;
        if (!match.hasMatch() || match.captured(1) == QLatin1String("admin"))
            return httplib::Server::HandlerResponse::Unhandled;
        handle(request, response, match.captured(1));
        return httplib::Server::HandlerResponse::Handled;
    });
}

// The HTTP library splits multipart bodies into named parts itself and refuses parts without names; the
// methods that read their body raw get it as sent. Runs before the body is read: the request's content
// type is set aside (under kRawContentTypeHeader) so that the library reads the body as plain bytes.
void ServiceRouter::keepMultipartBodyRaw(httplib::Request& request, const QString& service)
{
    const auto it = routes_.constFind(service + QLatin1Char('.') + param(request, "method"));
    if (it == routes_.constEnd() || !it->rawBody || !request.is_multipart_form_data())
        return;
    const std::string contentType = request.get_header_value("Content-Type");
    // The header map compares names ignoring case.
    request.headers.erase("Content-Type");
    // The headers are a multimap: emplace() adds beside an old entry, so without this erase
    // dispatch() could read an earlier value under that name.
    request.headers.erase(kRawContentTypeHeader);
    request.headers.emplace("Content-Type", "application/octet-stream");
    // The full value is kept, since it carries the boundary needed to split the parts.
    request.headers.emplace(kRawContentTypeHeader, contentType);
}

// Takes one call from the log to the reply; the kind of fault decides how far it gets. Drop,
// NotJson and EndlessBody end it early and skip the verbose line too. Error and Reply take the
// place of dispatch(), so neither the session check nor the handler runs. With ShortBody the
// method runs in full, with its effects, and only the answer is cut in write().
void ServiceRouter::handle(const httplib::Request& request, httplib::Response& response, const QString& service)
{
    const bool isPing = service == QLatin1String("ping");
    const QString method = isPing ? QString() : param(request, "method");
    const QByteArray body = QByteArray::fromStdString(request.body);
    // Logged ahead of the fault, so a dropped call is on record too. The query is logged without
    // its tokenid parameter.
    context_.requestLog.append({port_, service, method, queryWithoutParameter(request.target, QStringLiteral("tokenid")), body, {}, {}});

    const QString target = isPing ? service : service + QLatin1Char('.') + method;
    // The pointer leads into routes_ and holds only while the table is not changed. It is null for
    // an unknown method, which dispatch() turns into an error.
    const Route* route = isPing ? nullptr : [&]() -> const Route* {
        auto it = routes_.constFind(target);
        return it == routes_.constEnd() ? nullptr : &it.value();
    }();
    const bool replyIsArray = route && route->replyIsArray;

    const auto fault = context_.faults.take(target, port_);
    // Applied before the kind is looked at, so a delay can be combined with any of them.
    if (fault && fault->delayMs > 0)
        context_.pause(fault->delayMs);
    if (fault && fault->kind == Fault::Kind::Drop) {
        ConnectionDropper::drop(request);
        response.status = 500;
        return;
    }
    if (fault && fault->kind == Fault::Kind::NotJson) {
        response.status = fault->httpStatus ? fault->httpStatus : 200;
        response.set_content("<html><head><title>Service unavailable</title></head>"
                             "<body><h1>The service is unavailable</h1></body></html>",
                             "text/html; charset=utf-8");
        return;
    }
    if (fault && fault->kind == Fault::Kind::EndlessBody) {
        sendEndlessBody(response);
        return;
    }
    ApiReply reply;
    if (fault && fault->kind == Fault::Kind::Error)
        reply = ApiReply::error(fault->errcode, fault->errmsg, fault->causemsg, fault->detail, fault->httpStatus);
    else if (fault && fault->kind == Fault::Kind::Reply)
        reply = ApiReply::withStatus(fault->httpStatus ? fault->httpStatus : 200, fault->reply);
    else
        reply = dispatch(request, service, method, route, body);
    write(response, reply, replyIsArray, fault ? &*fault : nullptr);
    if (context_.options.verbose)
        std::fprintf(stderr, "docserver: %s %s %d\n", qPrintable(port_), qPrintable(target), response.status);
}

// The checks go in a fixed order: known method, readable body, session. A broken JSON body is
// therefore reported even when the token is bad as well, and such a call does not move the token's
// expiry.
ApiReply ServiceRouter::dispatch(const httplib::Request& request, const QString& service, const QString& method,
                                 const Route* route, const QByteArray& body)
{
    if (service == QLatin1String("ping"))
        return ApiReply::success();
    if (!route)
        return ApiReply::error(ErrorCodes::UnknownMethod, QStringLiteral("不支持的请求。"),
                               QStringLiteral("No method \"%1\" of the service \"%2\" on this port.").arg(method, service));
    ApiCall call;
    call.service = service;
    call.method = method;
    call.remoteAddress = QString::fromStdString(request.remote_addr);
    if (route->rawBody) {
        call.rawBody = body;
        // keepMultipartBodyRaw() has moved a multipart type to its own header; a raw body of
        // another type still has it in Content-Type.
        call.contentType = QByteArray::fromStdString(request.has_header(kRawContentTypeHeader)
                                                         ? request.get_header_value(kRawContentTypeHeader)
                                                         : request.get_header_value("Content-Type"));
    } else if (!body.trimmed().isEmpty()) {
        // An empty or blank body does not get here and leaves call.body an empty object.
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
        // The second test refuses valid JSON with another root, such as [].
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            return ApiReply::error(ErrorCodes::InvalidParameter, QStringLiteral("参数错误。"),
                                   QStringLiteral("The body is not a JSON object."));
        call.body = document.object();
    }
    if (route->access == Access::SignedIn) {
        const QString userid = param(request, "userid");
        const QString tokenid = param(request, "tokenid");
        const QString session = context_.sessions.validate(userid, tokenid);
        // A valid token is not enough: the account has to be found as well, and both failures give
        // the same error.
        const auto caller = session.isEmpty() ? std::nullopt : context_.accounts.byUserId(userid);
        if (!caller)
            return ApiReply::error(ErrorCodes::InvalidToken, QStringLiteral("登录已失效，请重新登录。"),
                                   QStringLiteral("The token is unknown, expired or revoked."));
        call.caller = *caller;
        call.session = session;
        call.tokenid = tokenid;
    }
    return route->handler(call);
}

void ServiceRouter::sendEndlessBody(httplib::Response& response)
{
    // The start of a JSON object whose text never closes. The server stops once the client hangs up,
    // or after 1 GiB, so that a client without a bound is not fed for ever.
    response.status = 200;
    response.set_chunked_content_provider("application/json; charset=utf-8", [](size_t offset, httplib::DataSink& sink) {
        static const std::string filler(64 * 1024, 'x');
        // The offset counts the bytes sent so far: 12 for the opening, then 65536 a call. After
        // 16384 calls it is 12 + 1073741824, which passes the limit, and the stream ends with the
        // JSON string still open.
        if (offset >= (size_t(1) << 30)) {
            sink.done();
            return true;
        }
        if (offset == 0 && !sink.write("{\"padding\":\"", 12))
            return false;
        return sink.write(filler.data(), filler.size());
    });
}

void ServiceRouter::write(httplib::Response& response, const ApiReply& reply, bool replyIsArray, const Fault* fault)
{
    ApiReply shaped = reply;
    // A method that answers an array answers its errors as an array too: the client reads "errcode"
    // from the first element.
    if (replyIsArray && reply.isError() && reply.payload.isObject())
        shaped.payload = QJsonArray{reply.payload};
    const std::string bytes = shaped.toBytes().toStdString();
    response.status = shaped.httpStatus;
    const std::string contentType =
        shaped.isRaw() ? shaped.rawContentType.toStdString() : std::string("application/json; charset=utf-8");
    if (fault && fault->kind == Fault::Kind::ShortBody) {
        // Announce the whole body, send half of it, then close.
        response.set_content_provider(bytes.size(), contentType.c_str(),
                                      [bytes](size_t, size_t, httplib::DataSink& sink) {
                                          // Of 101 announced bytes 50 go out, as the division
                                          // rounds down; returning false then makes the library
                                          // give up on the rest. The lambda owns a copy of bytes
                                          // because it runs after write() has returned.
                                          sink.write(bytes.data(), bytes.size() / 2);
                                          return false;
                                      });
        return;
    }
    response.set_content(bytes, contentType.c_str());
}
