#pragma once
// Files that hold a secret of the server (private keys, the URL-signing key, the admin secret): made
// with mode 0600 from the start (never readable by others, not even for a moment) and checked on reading.
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace SecretFile {

// Writes the bytes to a new file created with mode 0600 (replacing an older one atomically).
bool write(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// The file's bytes; empty optional when it is missing or cannot be read. A file that others can read is
// refused (its mode is not 0600 or stricter), so a secret copied around carelessly is noticed.
std::optional<QByteArray> read(const QString& path, QString* error = nullptr);

// The secret at the path, made from generate() when the file does not exist yet.
std::optional<QByteArray> readOrCreate(const QString& path, const std::function<QByteArray()>& generate,
                                       QString* error = nullptr);

} // namespace SecretFile
