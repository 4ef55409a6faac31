#pragma once
// The URLs of the document server's REST interface: "http[s]://<address>:<port>/v1/<service>?method=<m>",
// with "&userid=..&tokenid=.." for signed-in calls. The address and port come from what the user typed,
// so they are checked (a host name or IP address, a port 1 to 65535) rather than pasted into the text; the
// query values are percent-encoded. An address or port that does not pass gives a null string, which the
// REST client refuses to send.
#include <QString>

namespace RestUrl {

// "http[s]://<address>:<port>"; null when the address or the port is not acceptable. An IPv6 address may
// be given with or without brackets.
QString base(bool https, const QString& address, const QString& port);

// base + "/v1/<service>?method=<method>"; null when base is.
QString make(bool https, const QString& address, const QString& port, const QString& service, const QString& method);

// make + "&userid=<userID>&tokenid=<tokenID>", both percent-encoded.
QString makeSigned(bool https, const QString& address, const QString& port, const QString& service,
                   const QString& method, const QString& userID, const QString& tokenID);

// base + "/v1/ping".
QString ping(bool https, const QString& address, const QString& port);

// A query value with every character outside the unreserved set percent-encoded.
QString encodeQueryValue(const QString& value);

} // namespace RestUrl
