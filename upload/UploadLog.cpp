/*
 * Builds the text of the engine's failure lines from a response, an error and a body, writing
 * "(null)" for a missing response or error.
 */
#include "upload/UploadLog.h"

#include "platform/Log.h"

#include <QRegularExpression>
#include <QStringList>

namespace UploadLog {

QString describe(const std::optional<HttpResponse>& response)
{
    return response ? QStringLiteral("<HTTP status %1>").arg(response->status) : QStringLiteral("(null)");
}

QString describe(const std::optional<DVError>& error)
{
    if (!error)
        return QStringLiteral("(null)");
    // A transport's description may name what it tried to reach: only scheme and host stay.
    static const QRegularExpression url(QStringLiteral("(https?://[^/\\s?#]*)[^\\s]*"));
    // The match runs to the next blank and is replaced by its first group, so words after the
    // address stay in the line.
    QString description = error->description();
    description.replace(url, QStringLiteral("\\1"));
    return QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(error->domain()).arg(error->code()).arg(description);
}

void failureLine(const QString& label, const std::optional<HttpResponse>& response, const std::optional<DVError>& error,
                 const QByteArray& body)
{
    // One arg call fills all three places in a single pass, so a "%1" inside the body or
    // description is not taken for a placeholder.
    Log::write(label + QStringLiteral(":%1++++++++++++%2======%3")
                           .arg(describe(response), describe(error), QString::fromUtf8(body)));
}

QString keysOf(const QVariantMap& reply)
{
    return QStringLiteral("{%1}").arg(QStringList(reply.keys()).join(QStringLiteral(", ")));
}

} // namespace UploadLog
