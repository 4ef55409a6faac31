#pragma once
// The file-service calls of the cache and the transfers ("osdownload", "ospartminsize", "osbeginupload",
// "osendupload"): a POST of a JSON body to "http[s]://<server>:<file port>/v1/file?method=<m>&userid=..
// &tokenid=..", built from the shared sign-in record (HTTPS unless the ports are the plain pair 9998 and
// 9123). Sent synchronously on the calling thread through the REST client's HTTP exchange, so a failure is
// logged without the token.
#include "session/DVError.h"

#include <QString>
#include <QVariantMap>
#include <optional>

namespace DVFileServiceRequest {

// The server address of the sign-in record (the "reqhost" of the bodies).
QString serverAddress();
// The URL of the method; null when the server address, file port, user id or token is empty.
QString apiUrlWithMethod(const QString& method);

// One call. The reply object, or empty with *error (may be nullptr) set: a transport error, a reply with
// "errcode" (domain "com.valcrest", that code, "errmsg" as description; the reply text is logged), a
// failure status, a reply that is no JSON object, or no URL (an incomplete sign-in record).
std::optional<QVariantMap> post(const QString& method, const std::optional<QVariantMap>& body,
                                std::optional<DVError>* error);

} // namespace DVFileServiceRequest
