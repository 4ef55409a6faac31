#pragma once
// The two-part bodies of the whole-file requests: "--B", CRLF, CRLF, the first part, CRLF, "--B", CRLF,
// CRLF, the second part, CRLF, "--B--". The file upload sends the content and then a JSON description;
// the part-by-part download answers a chunk of the content and then a JSON description. Parts may also
// carry header lines of their own, which are skipped.
#include <QByteArray>
#include <QList>
#include <optional>

namespace MultipartBody {

// The boundary named by a Content-Type such as "multipart/form-data;boundary=abc" (quotes allowed);
// empty when there is none.
QByteArray boundaryOf(const QByteArray& contentType);

// The parts of the body in order; empty optional when it is not a well-formed multipart body.
std::optional<QList<QByteArray>> parse(const QByteArray& body, const QByteArray& boundary);

// A body of the given parts; the boundary must not occur in them.
QByteArray build(const QList<QByteArray>& parts, const QByteArray& boundary);

// A boundary that occurs in none of the parts.
QByteArray freshBoundary(const QList<QByteArray>& parts);

} // namespace MultipartBody
