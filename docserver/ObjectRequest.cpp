/*
 * Builds the JSON array with which a client reaches an object directly: method, URL, then one
 * element for each header line, in the signer's order.
 */
#include "docserver/ObjectRequest.h"

#include "docserver/Identifiers.h"
#include "docserver/ServerContext.h"

#include <QRegularExpression>

namespace ObjectRequest {

QString objectHost(const ServerContext& context, const QString& reqhost)
{
    // At most 253 characters, or an IPv6 address in brackets. A host with a port, such as
    // "example:8080", does not match and falls back to the server's own host.
    static const QRegularExpression plainHost(QStringLiteral("^([A-Za-z0-9]([A-Za-z0-9.-]{0,252})|\\[[0-9A-Fa-f:.]+\\])$"));
    if (plainHost.match(reqhost).hasMatch())
        return reqhost;
    const QString host = context.options.host;
    if (host == QLatin1String("0.0.0.0") || host == QLatin1String("::") || host.isEmpty())
        return QStringLiteral("127.0.0.1");
    // A bare IPv6 address needs brackets in a URL, where its colons would otherwise run into the
    // port: "::1" becomes "[::1]".
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

QJsonArray signedRequest(const ServerContext& context, const QString& method, const QString& object, const QString& reqhost)
{
    const qint64 expiresAt = Identifiers::nowSeconds() + context.options.objectUrlLifetimeSeconds;
    const auto request = context.signer.sign(method, object, expiresAt, context.fileBaseUrl(objectHost(context, reqhost)));
    QJsonArray authRequest{request.method, request.url};
    for (const QString& line : request.headerLines)
        authRequest.append(line);
    return authRequest;
}

} // namespace ObjectRequest
