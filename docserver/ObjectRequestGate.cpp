/*
 * Turns a fault or a failed signature check into a finished response, so that the calling serve
 * function can return at once. The two checks report in opposite senses: true from answeredByFault
 * means stop, while false from signatureHolds means stop. Callers ask about the fault first and
 * the signature second, so a fault can also spoil a request that would have been refused with 403.
 */
#include "docserver/ObjectRequestGate.h"

#include "docserver/ConnectionDropper.h"
#include "docserver/ServerContext.h"

#include <httplib.h>

namespace ObjectRequestGate {

void jsonReply(httplib::Response& response, const ApiReply& reply)
{
    response.status = reply.httpStatus;
    response.set_content(reply.toBytes().toStdString(), "application/json; charset=utf-8");
}

void plainReply(httplib::Response& response, int status, const char* text)
{
    response.status = status;
    response.set_content(text, "text/plain; charset=utf-8");
}

bool answeredByFault(ServerContext& context, const httplib::Request& request, httplib::Response& response,
                     const std::optional<Fault>& fault)
{
    if (!fault)
        return false;
    // The delay comes before the kind is looked at, so it also slows a request that is then served
    // normally.
    if (fault->delayMs > 0)
        context.pause(fault->delayMs);
    switch (fault->kind) {
    case Fault::Kind::Drop:
        ConnectionDropper::drop(request);
        response.status = 500;
        return true;
    case Fault::Kind::Error:
        jsonReply(response, ApiReply::error(fault->errcode, fault->errmsg, fault->causemsg, fault->detail, fault->httpStatus));
        return true;
    case Fault::Kind::NotJson:
        response.status = 200;
        response.set_content("<html><body>The service is unavailable</body></html>", "text/html; charset=utf-8");
        return true;
    // Kinds such as NoEtag or RefuseCompletion need the caller's own state, so they are left to
    // it: the request goes on, and the caller looks at the same fault later.
    default:
        return false;
    }
}

bool signatureHolds(ServerContext& context, const httplib::Request& request, httplib::Response& response,
                    const QString& method, const QString& key)
{
    // A missing parameter or header reaches the signer as empty text, as the library returns an
    // empty string for it.
    const UrlSigner::Verdict verdict =
        context.signer.verify(method, key, QString::fromStdString(request.get_param_value("expires")),
                              QString::fromStdString(request.get_param_value("signature")),
                              QString::fromStdString(request.get_header_value(UrlSigner::dateHeaderName().constData())));
    if (verdict == UrlSigner::Verdict::BadSignature)
        plainReply(response, 403, "The request signature does not match.\n");
    else if (verdict == UrlSigner::Verdict::Expired)
        plainReply(response, 403, "The request has expired.\n");
    return verdict == UrlSigner::Verdict::Valid;
}

} // namespace ObjectRequestGate
