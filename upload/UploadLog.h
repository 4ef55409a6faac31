#pragma once
// The upload engine's log lines. A line never holds a request URL (the file service's carry the session
// token, object storage's their signature): a response is written as its status alone, an error as its
// domain, code and description, and a reply body as its text.
#include "platform/HttpTransport.h"
#include "session/DVError.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace UploadLog {

QString describe(const std::optional<HttpResponse>& response);
QString describe(const std::optional<DVError>& error);
// "<label>:<response>++++++++++++<error>======<body>".
void failureLine(const QString& label, const std::optional<HttpResponse>& response, const std::optional<DVError>& error,
                 const QByteArray& body);
// The keys of a reply, for a line about a reply that cannot be used (its values may hold signed URLs).
QString keysOf(const QVariantMap& reply);

} // namespace UploadLog
