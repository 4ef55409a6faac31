/*
 * Serves stored objects over signed GET requests, whole or as one byte range. serve logs the
 * request, applies an injected fault, checks the signature and only then looks at the object's
 * size and the range. The bytes go out through streamFile, which reads the file piece by piece
 * while the HTTP library sends the response, after serve has returned.
 */
#include "docserver/ObjectEndpoint.h"

#include "docserver/ApiReply.h"
#include "docserver/ConnectionDropper.h"
#include "docserver/ServerContext.h"

#include <QFile>
#include <QRegularExpression>
#include <cstdio>
#include <fcntl.h>
#include "docserver/RequestLog.h"
#include <httplib.h>
#include <memory>
#include <unistd.h>

namespace ObjectEndpoint {
namespace {

// The default, 0 to -1, is an empty range: last - first + 1 gives 0.
struct ByteRange {
    qint64 first = 0;
    qint64 last = -1; // inclusive
};

// None leads to a 200 with the whole object, Satisfiable to a 206 and Unsatisfiable to a 416.
enum class RangeRequest { None, Satisfiable, Unsatisfiable };

// One "bytes=a-b", "bytes=a-" or "bytes=-n" range against an object of the given size. Several ranges
// are not served: the whole object is answered then, as a server may.
RangeRequest parseRange(const QString& header, qint64 size, ByteRange* range)
{
    // The groups capture digits only, so no sign reaches toLongLong; a list such as
    // "bytes=0-1,5-6" does not match.
    static const QRegularExpression single(QStringLiteral("^\\s*bytes\\s*=\\s*(\\d*)\\s*-\\s*(\\d*)\\s*$"));
    if (header.isEmpty())
        return RangeRequest::None;
    const auto match = single.match(header);
    if (!match.hasMatch())
        return RangeRequest::None;
    const QString a = match.captured(1), b = match.captured(2);
    if (a.isEmpty() && b.isEmpty())
        return RangeRequest::None;
    // The last n bytes: for size 1000, "bytes=-300" gives 700 to 999, and "bytes=-5000" is cut to
    // 0 to 999.
    if (a.isEmpty()) {
        const qint64 suffix = b.toLongLong();
        if (suffix <= 0 || size == 0)
            return RangeRequest::Unsatisfiable;
        *range = {std::max<qint64>(0, size - suffix), size - 1};
        return RangeRequest::Satisfiable;
    }
    const qint64 first = a.toLongLong();
    qint64 last = b.isEmpty() ? size - 1 : b.toLongLong();
    if (!b.isEmpty() && last < first)
        return RangeRequest::None; // not a valid range: ignored
    // An empty object ends here for every start, even "bytes=0-".
    if (first >= size)
        return RangeRequest::Unsatisfiable;
    // An end beyond the object is cut back: "bytes=900-5000" of 1000 bytes becomes 900 to 999.
    last = std::min(last, size - 1);
    *range = {first, last};
    return RangeRequest::Satisfiable;
}

void plainReply(httplib::Response& response, int status, const char* text)
{
    response.status = status;
    response.set_content(text, "text/plain; charset=utf-8");
}

void serve(ServerContext& context, const httplib::Request& request, httplib::Response& response)
{
    const QString key = QString::fromStdString(request.matches[1]);
    const QString rangeHeader = QString::fromStdString(request.get_header_value("Range"));
    // A malformed key is not looked up; docid is then empty, and the request is still logged.
    const QString docid = context.objects.isKey(key) ? context.documents.docidOfObject(key) : QString();
    context.requestLog.append({QStringLiteral("file"), QStringLiteral("object"), QString::fromStdString(request.method),
                               queryWithoutParameter(request.target, QStringLiteral("signature")), {}, rangeHeader, docid});
    // The range is answered here, not by the HTTP library's own range handling.
    const_cast<httplib::Request&>(request).ranges.clear();

    // Taken after logging, so a dropped or failed request still shows in the log, and before the
    // signature check, so the fault applies whatever the signature.
    const auto fault = context.faults.take(QStringLiteral("object"), QStringLiteral("file"), docid);
    // A delay combines with any kind of fault: the checks below still run after the pause.
    if (fault && fault->delayMs > 0)
        context.pause(fault->delayMs);
    if (fault && fault->kind == Fault::Kind::Drop) {
        ConnectionDropper::drop(request);
        response.status = 500;
        return;
    }
    if (fault && fault->kind == Fault::Kind::Error) {
        // An httpStatus of 0 means none was given, and the status is derived from the error code.
        response.status = fault->httpStatus ? fault->httpStatus : ApiReply::statusOf(fault->errcode);
        response.set_content(fault->errmsg.toStdString(), "text/plain; charset=utf-8");
        return;
    }
    if (fault && fault->kind == Fault::Kind::NotJson) {
        response.status = 200;
        response.set_content("<html><body>The service is unavailable</body></html>", "text/html; charset=utf-8");
        return;
    }

    // The signature is checked against method, key, expiry and the date header, before the size is
    // asked for, so a 404 is given only to a request that passed.
    const UrlSigner::Verdict verdict =
        context.signer.verify(QString::fromStdString(request.method), key,
                              QString::fromStdString(request.get_param_value("expires")),
                              QString::fromStdString(request.get_param_value("signature")),
                              QString::fromStdString(request.get_header_value(UrlSigner::dateHeaderName().constData())));
    if (verdict == UrlSigner::Verdict::BadSignature)
        return plainReply(response, 403, "The request signature does not match.\n");
    if (verdict == UrlSigner::Verdict::Expired)
        return plainReply(response, 403, "The request has expired.\n");
    const qint64 size = context.objects.size(key);
    if (size < 0)
        return plainReply(response, 404, "No such object.\n");

    // ShortBody and WholeObject do not answer by themselves; they alter the normal reply further
    // down.
    const bool shortBody = fault && fault->kind == Fault::Kind::ShortBody;
    ByteRange range;
    RangeRequest kind = parseRange(rangeHeader, size, &range);
    if (fault && fault->kind == Fault::Kind::WholeObject)
        kind = RangeRequest::None;
    response.set_header("Accept-Ranges", "bytes");
    if (kind == RangeRequest::Unsatisfiable) {
        response.status = 416;
        response.set_header("Content-Range", QStringLiteral("bytes */%1").arg(size).toStdString());
        return;
    }
    if (kind == RangeRequest::None) {
        response.status = 200;
        // An empty object has nothing to stream, so its file is not opened.
        if (size == 0)
            response.set_content("", "application/octet-stream");
        else
            streamFile(response, context.objects.pathOf(key), 0, size, shortBody);
        return;
    }
    response.status = 206;
    response.set_header("Content-Range",
                        QStringLiteral("bytes %1-%2/%3").arg(range.first).arg(range.last).arg(size).toStdString());
    // Both ends are inclusive, hence the + 1: 700 to 999 is 300 bytes starting at offset 700.
    streamFile(response, context.objects.pathOf(key), range.first, range.last - range.first + 1, shortBody);
}

} // namespace

// Sets up a response of length bytes from offset; the caller sets the success status first. With
// shortBody the full length is still announced but only half is sent, so the client sees the
// transfer break off.
void streamFile(httplib::Response& response, const QString& path, qint64 offset, qint64 length, bool shortBody)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    // Replaces the 200 or 206 the caller has already set.
    if (fd < 0) {
        plainReply(response, 404, "No such object.\n");
        return;
    }
    // The descriptor must outlive this function, since the provider runs later. The release
    // callback closes it; the shared pointer only holds the number.
    auto descriptor = std::make_shared<int>(fd);
    const qint64 stopAt = shortBody ? length / 2 : length;
    response.set_content_provider(
        size_t(length), "application/octet-stream",
        [descriptor, offset, stopAt](size_t at, size_t wanted, httplib::DataSink& sink) {
            // Returning false aborts the transfer. Only a short body gets here with bytes still
            // due: of 1000 announced, it stops at 500.
            if (qint64(at) >= stopAt)
                return false;
            char buffer[64 * 1024];
            // The check above keeps stopAt - at positive, so the conversion to size_t cannot wrap.
            const size_t chunk = std::min({wanted, sizeof buffer, size_t(stopAt - qint64(at))});
            // at counts from the start of the body, not of the file: with offset 700, at 0 reads
            // byte 700.
            const ssize_t n = ::pread(*descriptor, buffer, chunk, off_t(offset + qint64(at)));
            // A read of 0 means the file is shorter than announced; stopping here avoids asking
            // for the same position again and again.
            if (n <= 0)
                return false;
            return sink.write(buffer, size_t(n));
        },
        [descriptor](bool) { ::close(*descriptor); });
}

void install(httplib::Server& server, ServerContext& context)
{
    // The handler keeps a reference to context, which must therefore outlive the server. The
    // pattern's one group is the key that serve reads as matches[1].
    server.Get(R"(/v1/object/([0-9A-Za-z]+))", [&context](const httplib::Request& request, httplib::Response& response) {
        serve(context, request, response);
        if (context.options.verbose)
            std::fprintf(stderr, "docserver: file object %s %d\n", request.get_header_value("Range").c_str(),
                         response.status);
    });
}

} // namespace ObjectEndpoint
