/*
 * Takes apart and puts together multipart bodies that are held whole in memory. For reading, the
 * result of boundaryOf goes into parse, which refuses an empty boundary, so a bad Content-Type
 * ends as a failed parse. For writing, freshBoundary chooses a boundary for the very parts that
 * build then joins.
 */
#include "docserver/MultipartBody.h"

#include "docserver/Identifiers.h"

namespace MultipartBody {

QByteArray boundaryOf(const QByteArray& contentType)
{
    if (!contentType.trimmed().toLower().startsWith("multipart/"))
        return {};
    for (const QByteArray& parameter : contentType.split(';')) {
        const QByteArray item = parameter.trimmed();
        if (!item.toLower().startsWith("boundary="))
            continue;
        // The value keeps its case, unlike the text compared above, because parse matches it byte
        // for byte.
        QByteArray value = item.mid(9).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value.size() <= 200 ? value : QByteArray();
    }
    return {};
}

std::optional<QList<QByteArray>> parse(const QByteArray& body, const QByteArray& boundary)
{
    if (boundary.isEmpty())
        return std::nullopt;
    const QByteArray delimiter = "--" + boundary;
    qsizetype at = body.startsWith(delimiter) ? 0 : body.indexOf("\r\n" + delimiter);
    if (at < 0)
        return std::nullopt;
    at += body.startsWith(delimiter) ? delimiter.size() : delimiter.size() + 2;
    QList<QByteArray> parts;
    // Each round starts just behind a delimiter. With boundary B and the body "--B", CRLF, CRLF,
    // "hi", CRLF, "--B--", at moves from 3 to 5 to 7, the part is the two bytes before 9, and the
    // "--" found at 14 ends the loop.
    while (true) {
        if (body.mid(at, 2) == "--")
            return parts; // the closing delimiter
        if (body.mid(at, 2) != "\r\n")
            return std::nullopt;
        at += 2;
        // Header lines up to an empty line; none at all when the part starts with the empty line.
        if (body.mid(at, 2) == "\r\n") {
            // Without this case the search below would run into the content and cut it at its
            // first empty line.
            at += 2;
        } else {
            const qsizetype headersEnd = body.indexOf("\r\n\r\n", at);
            if (headersEnd < 0)
                return std::nullopt;
            at = headersEnd + 4;
        }
        const qsizetype end = body.indexOf("\r\n" + delimiter, at);
        if (end < 0)
            return std::nullopt;
        parts.append(body.mid(at, end - at));
        at = end + 2 + delimiter.size();
    }
}

QByteArray build(const QList<QByteArray>& parts, const QByteArray& boundary)
{
    QByteArray body;
    for (const QByteArray& part : parts) {
        body += body.isEmpty() ? "--" : "\r\n--";
        body += boundary + "\r\n\r\n" + part;
    }
    body += "\r\n--" + boundary + "--";
    return body;
}

QByteArray freshBoundary(const QList<QByteArray>& parts)
{
    // build escapes nothing, so a boundary found inside a part would split that part when it is
    // parsed.
    while (true) {
        const QByteArray boundary = Identifiers::randomHex(16).toLatin1();
        bool clash = false;
        for (const QByteArray& part : parts)
            clash = clash || part.contains(boundary);
        if (!clash)
            return boundary;
    }
}

} // namespace MultipartBody
