#pragma once
// The ready-signed object request ("authrequest") that osdownload and osbeginupload hand out: the HTTP
// method, the object URL and its header lines.
#include <QJsonArray>
#include <QString>

struct ServerContext;

namespace ObjectRequest {

// The host object URLs name: the client's "reqhost" when it is a plain host name or address, else the
// server's own listening host (loopback when it listens on every address).
QString objectHost(const ServerContext& context, const QString& reqhost);

// A request for the object, signed for the server's object URL lifetime, as the JSON array of the reply.
QJsonArray signedRequest(const ServerContext& context, const QString& method, const QString& object, const QString& reqhost);

} // namespace ObjectRequest
