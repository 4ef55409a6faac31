/*
 * Cuts the reply twice, by its boundary for the body and by lines for the JSON part, and answers
 * only when both are found.
 */
#include "upload/CompletionReply.h"

#include "session/JsonReply.h"

#include <QStringList>

namespace CompletionReplySplit {

std::optional<CompletionReply> getHeaderAndBodyData(const QByteArray& reply)
{
    const QString text = QString::fromUtf8(reply);
    const qsizetype firstBreak = text.indexOf(QLatin1Char('\n'));
    // Refuses a reply without a line break (-1) and one with an empty first line (0), which would
    // give no boundary.
    if (firstBreak <= 0)
        return std::nullopt;
    const QString boundary = text.left(firstBreak);
    const QStringList pieces = text.split(boundary + QLatin1Char('\n'));
    if (pieces.size() < 2)
        return std::nullopt;
    QString body = pieces.at(1);
    while (!body.isEmpty() && (body.front() == QLatin1Char('\n') || body.front() == QLatin1Char('\r')))
        body.remove(0, 1);
    while (!body.isEmpty() && (body.back() == QLatin1Char('\n') || body.back() == QLatin1Char('\r')))
        body.chop(1);
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() < 2 || body.isEmpty())
        return std::nullopt;
    // For "--b\nX\n--b\n{"a":1}\n--b--" this is {"a":1} and the body is X.
    const std::optional<QVariantMap> jsonPart = JsonReply::parseObject(lines.at(lines.size() - 2).toUtf8());
    if (!jsonPart || jsonPart->isEmpty())
        return std::nullopt;
    return CompletionReply{*jsonPart, body.toUtf8()};
}

} // namespace CompletionReplySplit
