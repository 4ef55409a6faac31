/*
 * Builds the signed URL of a file-service method from the shared sign-in record and exchanges one
 * JSON body for one JSON object. post asks apiUrlWithMethod for the URL, hands it to the shared
 * networking object and parses what comes back; the first step that fails ends the call with an
 * empty result and its error. An empty URL is the sign that the record was unusable. No state is
 * kept here, so each call reads the sign-in record anew.
 */
#include "cache/DVFileServiceRequest.h"

#include "platform/HttpTransport.h"
#include "platform/Log.h"
#include "session/DVGlobeInformation.h"
#include "session/DVNetworking.h"
#include "session/JsonReply.h"
#include "session/RestUrl.h"

namespace DVFileServiceRequest {

QString serverAddress()
{
    return DVGlobeInformation::sharedGlobeInformation().snapshot().address;
}

QString apiUrlWithMethod(const QString& method)
{
    // One snapshot serves the whole URL, so address, port, user and token come from the same
    // record even if a sign-in changes it meanwhile.
    const DVGlobeInformation::Snapshot record = DVGlobeInformation::sharedGlobeInformation().snapshot();
    if (record.address.isEmpty() || record.filePort.isEmpty() || record.userID.isEmpty() || record.tokenID.isEmpty()) {
        Log::write(QStringLiteral("ERROR: the sign-in record is invalid; no request for %1 is made").arg(method));
        return {};
    }
    const bool https = DVNetworking::isHttpsServer(record.authPort, record.filePort);
    return RestUrl::makeSigned(https, record.address, record.filePort, QStringLiteral("file"), method, record.userID,
                               record.tokenID);
}

std::optional<QVariantMap> post(const QString& method, const std::optional<QVariantMap>& body,
                                std::optional<DVError>* error)
{
    auto fail = [error](const DVError& failure) {
        if (error)
            *error = failure;
        return std::nullopt;
    };
    const QString url = apiUrlWithMethod(method);
    if (url.isEmpty())
        return fail(DVError(HttpTransportErrorDomain, HttpTransportError::BadURL,
                            QStringLiteral("the sign-in record is incomplete")));
    std::optional<DVError> failure;
    // A missing body is passed on as missing, not as an empty one.
    const std::optional<QByteArray> reply = DVNetworking::sharedNetworking().postWithURL(
        url, body ? std::optional<QByteArray>(JsonReply::compact(*body)) : std::nullopt, &failure);
    if (failure) {
        if (failure->domain() == DVServerErrorDomain && reply) {
            Log::write(QStringLiteral("ERROR: Send request by error:%1").arg(QString::fromUtf8(*reply)));
            // The server's refusal as this call reports it: domain, code and text only.
            return fail(DVError(failure->domain(), failure->code(), failure->description()));
        }
        return fail(*failure);
    }
    DVError parseError;
    std::optional<QVariantMap> object = JsonReply::parseObject(reply.value_or(QByteArray()), &parseError);
    if (!object)
        return fail(parseError);
    // Clears an error left from an earlier call, so callers can test *error alone.
    if (error)
        error->reset();
    return object;
}

} // namespace DVFileServiceRequest
