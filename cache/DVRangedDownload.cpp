/*
 * Requests one byte range of an object over HTTP and passes the body on to a sink in pieces. fetch
 * checks the range, builds the request and sets two callbacks on it: responseStarted settles from
 * status and headers which form the answer has, and bodySink turns each chunk's position into an
 * object offset and feeds it to the BlockAssembler. Both callbacks capture fetch's local variables
 * by reference, so they must not run after fetch has returned. Once perform is back, those
 * variables, tested in a fixed order, decide the result.
 */
#include "cache/DVRangedDownload.h"

#include "cache/AuthRequest.h"
#include "cache/DVBlockBitmap.h"
#include "platform/HttpTransport.h"
#include "platform/Log.h"
#include "session/ErrorMessage.h"

#include <QRegularExpression>

namespace DVRangedDownload {
namespace {

constexpr int transferTimeoutSeconds = 300;

// The status stays 0 for a fetch that fails before the request is sent.
Result failed(const DVError& error, long status = 0)
{
    Result result;
    result.outcome = Result::Outcome::Failed;
    result.error = error;
    result.status = status;
    return result;
}

// Compares names byte for byte, so it relies on the headers arriving with lower-case names. The
// first match wins, and a missing header looks the same as an empty one.
QByteArray headerOf(const HttpHeaders& headers, const QByteArray& lowerCaseName)
{
    for (const auto& [name, value] : headers) {
        if (name == lowerCaseName)
            return value;
    }
    return {};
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

// Gathers the body's bytes of the range into whole pieces for the sink.
class BlockAssembler {
public:
    // The sink is held by reference, so it must outlive the assembler.
    BlockAssembler(qint64 first, qint64 last, const BlockSink& sink) : next_(first), last_(last), sink_(sink) {}

    // Bytes of the object starting at objectOffset; the part outside the range is skipped. False when the
    // sink stopped the fetch.
    bool take(qint64 objectOffset, const char* data, qint64 length)
    {
        // With next_ at 100, a 50-byte chunk at offset 80 gives from 100 and, if the range goes on
        // that far, to 130: its first 20 bytes are skipped and 30 are kept.
        const qint64 from = std::max(objectOffset, next_);
        const qint64 to = std::min(objectOffset + length, last_ + 1);
        // The chunk lies wholly before or behind the wanted bytes, which is normal when a whole
        // object is streamed, so the fetch goes on.
        if (from >= to)
            return true;
        if (from != next_)
            return false; // a gap: never happens with an ordered body
        piece_.append(data + (from - objectOffset), qsizetype(to - from));
        next_ = to;
        const qint64 pieceStart = next_ - piece_.size();
        const qint64 border = DVBlockBitmap::blockStart(DVBlockBitmap::blockOfByte(pieceStart) + 1);
        if (next_ == border || next_ == last_ + 1) {
            const bool goOn = sink_(pieceStart, piece_);
            piece_.clear();
            return goOn;
        }
        return true;
    }
    // next_ moves on even when the sink turns down the last piece, so this can be true after a
    // stop. That is why fetch looks at sinkStopped as well.
    bool complete() const { return next_ == last_ + 1; }

private:
    qint64 next_;
    qint64 last_;
    const BlockSink& sink_;
    QByteArray piece_;
};

} // namespace

Result fetch(const QVariantMap& description, qint64 offset, qint64 size, qint64 objectSize, const BlockSink& sink)
{
    HttpRequest request;
    QString why;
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
    // The last byte is inclusive, as the Range header wants it: offset 65536 with size 65536 asks
    // for bytes=65536-131071.
    const qint64 last = offset + size - 1;
    request.headers.append({QByteArrayLiteral("Range"), QStringLiteral("bytes=%1-%2").arg(first).arg(last).toLatin1()});
    request.connectTimeoutSeconds = transferTimeoutSeconds;
    request.idleTimeoutSeconds = transferTimeoutSeconds;

    // What the answer is, decided from its status and headers before any byte is kept.
    enum class Form { Unknown, Range, Whole, Rejected };
    // Stays Unknown until responseStarted has accepted or rejected the answer; bodySink takes no
    // byte before that.
    Form form = Form::Unknown;
    QString rejection;
    request.responseStarted = [&](long status, const HttpHeaders& headers) {
        const QByteArray length = headerOf(headers, "content-length").trimmed();
        if (status == 206) {
            const QByteArray range = headerOf(headers, "content-range");
            // A missing Content-Length is accepted here because Content-Range already fixes the
            // extent. One that is present must equal the size of the range, not of the object.
            if (contentRangeMatches(range, first, last, objectSize) && (length.isEmpty() || length.toLongLong() == size)) {
                form = Form::Range;
                return true;
            }
            rejection = QStringLiteral("the object store answered bytes \"%1\" for bytes %2-%3")
                            .arg(QString::fromLatin1(range))
                            .arg(first)
                            .arg(last);
        } else if (status == 200) {
            // Here Content-Length is required, since it is the one sign that the body is the whole
            // object and that its offsets can be counted from 0.
            if (!length.isEmpty() && length.toLongLong() == objectSize) {
                form = Form::Whole;
                return true;
            }
            rejection = QStringLiteral("the object store answered %1 bytes without a range for an object of %2 bytes")
                            .arg(QString::fromLatin1(length.isEmpty() ? QByteArray("unannounced") : length))
                            .arg(objectSize);
        } else {
            rejection = QStringLiteral("the object store answered status %1 for bytes %2-%3").arg(status).arg(first).arg(last);
        }
        form = Form::Rejected;
        return false;
    };

    BlockAssembler assembler(first, last, sink);
    qint64 received = 0;
    bool tooLong = false;
    bool sinkStopped = false;
    request.bodySink = [&](const char* data, size_t length) {
        if (form != Form::Range && form != Form::Whole)
            return false;
        // received still excludes this chunk. With first at 65536 and 1000 bytes received, the
        // chunk starts at object byte 66536 in a range answer, but at 1000 in a whole one.
        const qint64 objectOffset = form == Form::Range ? first + received : received;
        received += qint64(length);
        // Checked before the assembler sees the chunk, so a chunk that overruns the announced
        // extent is dropped entirely, including its bytes that would still have fitted.
        if (received > (form == Form::Range ? size : objectSize)) {
            tooLong = true;
            return false;
        }
        if (!assembler.take(objectOffset, data, qint64(length))) {
            sinkStopped = true;
            return false;
        }
        // A whole object need not be read past the range.
        return !(form == Form::Whole && assembler.complete());
    };

    const HttpResponse response = HttpTransport::perform(request);
    // Tested ahead of response.ok(), because bodySink itself breaks off a whole-object answer once
    // the range is complete, and such a transfer must still count as fetched.
    if (assembler.complete() && !tooLong && !sinkStopped) {
        Result result;
        result.outcome = Result::Outcome::Fetched;
        result.status = response.status;
        return result;
    }
    // Comes before the transport error, so that the reason found in the answer is logged and not
    // merely the broken-off transfer.
    if (form == Form::Rejected) {
        Log::write(QStringLiteral("ERROR: %1").arg(rejection));
        Result result = failed(ErrorMessage::errorForDownload(), response.status);
        // Only the outcome changes; the error and status set by failed() stay.
        if (response.status == 401 || response.status == 403)
            result.outcome = Result::Outcome::Refused;
        return result;
    }
    if (tooLong) {
        Log::write(QStringLiteral("ERROR: the object store sent more than the %1 bytes asked for").arg(size));
        return failed(ErrorMessage::errorForDownload(), response.status);
    }
    if (sinkStopped)
        return failed(ErrorMessage::errorForDownload(), response.status);
    if (!response.ok()) {
        Log::write(QStringLiteral("ERROR: the download of bytes %1-%2 failed: %3").arg(first).arg(last).arg(response.transportDescription));
        // Here the caller gets the transport's own code and text instead of the general download
        // error.
        return failed(DVError(HttpTransportErrorDomain, response.transportError, response.transportDescription), response.status);
    }
    // The transfer ended without a transport error but too early. For a whole-object answer,
    // received counts from the start of the object, not from the start of the range.
    Log::write(QStringLiteral("ERROR: the object store sent %1 of the %2 bytes asked for").arg(received).arg(size));
    return failed(ErrorMessage::errorForDownload(), response.status);
}

} // namespace DVRangedDownload
