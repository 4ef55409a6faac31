/*
 * Fetches a document into memory and sorts it into one of a few kinds that a page can show. fetch
 * asks the file service for the size and a request, downloads the bytes and hands them to
 * describe, which judges them by name and content. PDF, picture and text are tried in that order,
 * and what fits none of them, or fails to load or decode, falls back to the kind "other". An empty
 * optional is kept for failed fetches, so a document that can't be shown is not mistaken for an
 * error.
 */
#include "service_windows/FSPreviewContent.h"

#include "cache/AuthRequest.h"
#include "cache/DVFileServiceRequest.h"
#include "cache/DVFileTransmission.h"
#include "platform/Log.h"

#include <QBuffer>
#include <QMimeDatabase>
#include <QPdfDocument>
#include <QStringDecoder>

namespace FSPreviewContent {
namespace {

// Pictures the page shows as they are. SVG is left out: it is a document of its own, not a picture.
const char* const kPictureTypes[] = {"image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp"};

QVariantMap kindOnly(const char* kind) { return {{QStringLiteral("kind"), QString::fromLatin1(kind)}}; }

QVariantMap pdfPages(const QByteArray& bytes)
{
    // The buffer reads from this copy and the document reads from the buffer while pages are
    // rendered. Both are declared before the document so that they are destroyed after it.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() <= 0)
        return kindOnly("other");
    QVariantList pages;
    // A PDF of 25 pages gives 20 pictures but still reports a pageCount of 25, so the page can
    // tell that some are left out.
    const int shown = std::min(document.pageCount(), maximumPages);
    for (int page = 0; page < shown; ++page) {
        const QSizeF points = document.pagePointSize(page);
        // About 1000 pixels wide: sharp in the window, small enough to hand over.
        const qreal scale = points.width() > 0 ? 1000.0 / points.width() : 1.0;
        const QImage image = document.render(page, (points * scale).toSize());
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        image.save(&out, "PNG");
        pages.append(QString::fromLatin1(png.toBase64()));
    }
    return {{QStringLiteral("kind"), QStringLiteral("pdf")}, {QStringLiteral("pages"), pages},
            {QStringLiteral("pageCount"), document.pageCount()}};
}

} // namespace

QVariantMap describe(const QString& name, const QByteArray& bytes)
{
    const QMimeDatabase types;
    const QMimeType type = types.mimeTypeForFileNameAndData(name, bytes);
    if (type.inherits(QStringLiteral("application/pdf")))
        return pdfPages(bytes);
    for (const char* picture : kPictureTypes) {
        // The type reported is the one from the list, not the detected one, so the page receives
        // only these five names even for a derived type.
        if (type.inherits(QString::fromLatin1(picture)))
            return {{QStringLiteral("kind"), QStringLiteral("image")}, {QStringLiteral("mime"), QString::fromLatin1(picture)},
                    {QStringLiteral("data"), QString::fromLatin1(bytes.toBase64())}};
    }
    if (type.inherits(QStringLiteral("text/plain"))) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        // Storing the result in a QString is what runs the decoder, so the error flag may be asked
        // only afterwards. Bytes that are not valid UTF-8 are not shown as damaged text but end up
        // as "other".
        const QString text = utf8.decode(bytes);
        if (!utf8.hasError())
            return {{QStringLiteral("kind"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
    }
    return kindOnly("other");
}

std::optional<QVariantMap> fetch(const QString& docid)
{
    std::optional<DVError> error;
    const std::optional<QVariantMap> reply = DVFileServiceRequest::post(
        QStringLiteral("osdownload"),
        QVariantMap{{QStringLiteral("docid"), docid}, {QStringLiteral("reqhost"), DVFileServiceRequest::serverAddress()}}, &error);
    if (!reply)
        return std::nullopt;
    // Checked before the download so that a big document never fills memory. Exactly 8388608 bytes
    // still pass, and a reply without "size" reads as 0 and passes too.
    if (reply->value(QStringLiteral("size")).toLongLong() > maximumBytes)
        return kindOnly("tooLarge");
    const QVariantMap request = AuthRequest::dictionaryWithAuthRequestArray(reply->value(QStringLiteral("authrequest")).toList());
    if (request.isEmpty()) {
        Log::write(QStringLiteral("ERROR: the osdownload reply for a preview holds no request"));
        return std::nullopt;
    }
    const std::optional<QByteArray> bytes = DVFileTransmission::transmission()->downloadDataWithInfomation(request, &error);
    if (error)
        return std::nullopt;
    // A download that reports no error but returns no data is described as an empty document.
    return describe(reply->value(QStringLiteral("name")).toString(), bytes.value_or(QByteArray()));
}

} // namespace FSPreviewContent
