#pragma once
// What the preview page shows of a document: its content fetched by "osdownload" and the object request
// it hands out, then judged by name and content. Text comes as text, pictures as their bytes (the page
// shows them as an image, never as markup), a PDF as pictures of its first pages rendered here. Anything
// else, or a document too big to show, comes as its kind only. Synchronous: never on the main thread.
#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace FSPreviewContent {

// Bigger documents are not fetched for a preview.
inline constexpr qint64 maximumBytes = 8 * 1024 * 1024;
// A PDF shows at most this many pages.
inline constexpr int maximumPages = 20;

// {"kind": "text", "text"} | {"kind": "image", "mime", "data": base64} | {"kind": "pdf", "pages":
// [base64 PNG...], "pageCount"} | {"kind": "other"} | {"kind": "tooLarge"}; empty when the document could
// not be fetched.
std::optional<QVariantMap> fetch(const QString& docid);
// The same for bytes already at hand.
QVariantMap describe(const QString& name, const QByteArray& bytes);

} // namespace FSPreviewContent
