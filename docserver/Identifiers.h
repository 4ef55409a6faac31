#pragma once
// Random identifiers and the server's clock: docids, revisions, user ids, tokens and object keys are all
// random hexadecimal text, so they carry no meaning a client could rely on and never need escaping in a
// URL.
#include <QByteArray>
#include <QString>

namespace Identifiers {

// byteCount random bytes from the system's cryptographic source, as lower-case hexadecimal text.
QString randomHex(int byteCount);
QByteArray randomBytes(int byteCount);

// Microseconds since 1970 (UTC): the unit of "modified" and "client_mtime".
qint64 nowMicroseconds();
// Seconds since 1970 (UTC).
qint64 nowSeconds();

// SHA-256 of the text's UTF-8 bytes, hexadecimal: how tokens and tickets are kept at rest.
QString sha256Hex(const QString& text);

// Constant-time comparison of two byte strings (false when the lengths differ).
bool constantTimeEquals(const QByteArray& a, const QByteArray& b);

} // namespace Identifiers
