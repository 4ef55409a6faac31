#pragma once
// The digests of stored contents that the fast upload compares: the MD5 of the first 204,800 bytes (the
// whole content when shorter), the MD5 and the CRC-32 of the whole content, each as upper-case
// hexadecimal. Computed from the object files when asked (the local server holds few contents).
#include <QString>
#include <functional>
#include <optional>

struct ServerContext;

namespace ContentDigests {

inline constexpr qint64 SliceLength = 204800;

struct Digests {
    QString sliceMd5;
    QString md5;
    QString crc32; // 8 digits of the big-endian value
};

std::optional<Digests> ofObject(const ServerContext& context, const QString& object);

// The object of a stored file content of that length whose digests pass the test; empty when none.
QString findObject(ServerContext& context, qint64 length, const std::function<bool(const Digests&)>& test);

} // namespace ContentDigests
