/*
 * Fetches one byte range of an object with a ready-signed request and returns it only when the
 * answer proves to be exactly that range. Since a server may ignore the Range header, fetch
 * collects the body under both readings while it arrives and picks one by the status afterwards.
 * Lengths and headers are checked before data is handed over, so a short, long or shifted answer
 * becomes a failure. Statuses 401 and 403 are reported apart from other failures.
 */
#include "store/DVRangedDownload.h"

#include "platform/HttpTransport.h"
#include "platform/Log.h"
#include "session/ErrorMessage.h"
#include "store/AuthRequest.h"

#include <QRegularExpression>

namespace DVRangedDownload {
namespace {

// Serves as both the connect and the idle limit; no limit on the whole transfer is set here.
constexpr int transferTimeoutSeconds = 300;

// Status 0 stands for a failure before any answer came.
Result failed(const DVError& error, long status = 0)
{
    Result result;
    result.outcome = Result::Outcome::Failed;
    result.error = error;
    result.status = status;
    return result;
}

// "bytes <first>-<last>/<total or *>"
bool contentRangeMatches(const QByteArray& header, qint64 first, qint64 last, qint64 objectSize)
{
    static const QRegularExpression form(QStringLiteral("^\\s*bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto match = form.match(QString::fromLatin1(header));
    if (!match.hasMatch())
        return false;
    if (match.captured(1).toLongLong() != first || match.captured(2).toLongLong() != last)
        return false;
    return match.captured(3) == QLatin1String("*") || match.captured(3).toLongLong() == objectSize;
}

} // namespace

Result fetch(const QVariantMap& description, qint64 offset, qint64 size, qint64 objectSize)
{
    HttpRequest request;
    QString why;
    // Everything below relies on this: last is not before first, and objectSize is at least 1.
    if (size <= 0 || offset < 0 || offset + size > objectSize) {
        Log::write(QStringLiteral("ERROR: the range %1+%2 lies outside the object of %3 bytes").arg(offset).arg(size).arg(objectSize));
        return failed(ErrorMessage::errorForDownload());
    }
    if (!AuthRequest::replayableRequest(description, {QByteArrayLiteral("GET")}, {QByteArrayLiteral("range")}, &request,
                                        &why)) {
        Log::write(QStringLiteral("ERROR: the ready-signed request is not sent: %1").arg(why));
        return failed(ErrorMessage::errorForDownload());
    }
    const qint64 first = offset;
    // HTTP ranges include their last byte: offset 100 and size 50 ask for bytes=100-149.
    const qint64 last = offset + size - 1;
    request.headers.append({QByteArrayLiteral("Range"), QStringLiteral("bytes=%1-%2").arg(first).arg(last).toLatin1()});
    request.connectTimeoutSeconds = transferTimeoutSeconds;
    request.idleTimeoutSeconds = transferTimeoutSeconds;

    // Which of the two readings holds depends on the status, known only at the end: keep the start of
    // the body (a 206) and the asked-for part of it (a 200 with the whole object).
    QByteArray asRange;
    QByteArray asWhole;
    qint64 received = 0;
    bool tooLong = false;
    // After the check above this equals objectSize, the longest body either reading allows.
    const qint64 longest = std::max(size, objectSize);
    // Each buffer holds at most size bytes, however large the object. With offset 100 and size 50,
    // a first chunk of 120 bytes gives asRange its first 50 and asWhole bytes 100 to 119; a second
    // of 80 gives asWhole the 30 bytes from 120 to 149.
    request.bodySink = [&](const char* data, size_t length) {
        const qint64 chunkStart = received;
        received += qint64(length);
        if (received > longest) {
            // The flag records why the sink stopped the transfer.
            tooLong = true;
            return false;
        }
        if (chunkStart < size)
            asRange.append(data, qsizetype(std::min<qint64>(qint64(length), size - chunkStart)));
        const qint64 from = std::max(chunkStart, first);
        const qint64 to = std::min(received, last + 1);
        if (from < to)
            asWhole.append(data + (from - chunkStart), qsizetype(to - from));
        return true;
    };

    const HttpResponse response = HttpTransport::perform(request);
    // Tested before the transport result, so an overlong body is named as such whatever the
    // transport reports for the stopped transfer.
    if (tooLong) {
        Log::write(QStringLiteral("ERROR: the object store sent more than the object's %1 bytes").arg(objectSize));
        return failed(ErrorMessage::errorForDownload(), response.status);
    }
    if (!response.ok()) {
        Log::write(QStringLiteral("ERROR: the download of bytes %1-%2 failed: %3").arg(first).arg(last).arg(response.transportDescription));
        return failed(DVError(HttpTransportErrorDomain, response.transportError, response.transportDescription), response.status);
    }
    Result result;
    result.status = response.status;
    if (response.status == 206) {
        // The header alone is not enough: a body cut short can still carry the right
        // Content-Range, so the bytes are counted too.
        if (contentRangeMatches(response.header("content-range"), first, last, objectSize) && received == size) {
            result.outcome = Result::Outcome::Fetched;
            result.data = asRange;
            return result;
        }
        Log::write(QStringLiteral("ERROR: the object store answered bytes \"%1\" (%2 bytes) for bytes %3-%4")
                       .arg(QString::fromLatin1(response.header("content-range")))
                       .arg(received)
                       .arg(first)
                       .arg(last));
        return failed(ErrorMessage::errorForDownload(), response.status);
    }
    if (response.status == 200) {
        const QByteArray announced = response.header("content-length");
        // The count must fit the whole object even if the wanted part arrived, because another
        // length means another or incomplete object. Content-Length may be absent, but when sent
        // it has to agree; unreadable text converts to 0 and fails.
        const bool complete = received == objectSize && (announced.isEmpty() || announced.trimmed().toLongLong() == objectSize);
        if (complete && asWhole.size() == size) {
            result.outcome = Result::Outcome::Fetched;
            result.data = asWhole;
            return result;
        }
        Log::write(QStringLiteral("ERROR: the object store answered %1 of the object's %2 bytes without a range")
                       .arg(received)
                       .arg(objectSize));
        return failed(ErrorMessage::errorForDownload(), response.status);
    }
    Log::write(QStringLiteral("ERROR: the object store answered status %1 for bytes %2-%3").arg(response.status).arg(first).arg(last));
    // Refused keeps the error and status filled in here; only the outcome differs.
    result = failed(ErrorMessage::errorForDownload(), response.status);
    if (response.status == 401 || response.status == 403)
        result.outcome = Result::Outcome::Refused;
    return result;
}

} // namespace DVRangedDownload
