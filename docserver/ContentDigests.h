#pragma once
// The digests of stored contents that the fast upload compares: the MD5 of the first 204,800 bytes (the
// whole content when shorter), the MD5 and the CRC-32 of the whole content, each as upper-case
// hexadecimal. Made in the background once a content is stored (a whole-file PUT, the join of a
// multi-part upload) and kept per object file, as a server keeps them beside its contents; an object
// file whose digests are not kept (or that changed since) is read when asked.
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
// Makes the digests of an object just written in the background, so a fast upload soon after finds them
// kept; one asked for meanwhile waits for them.
void prepare(const ServerContext& context, const QString& object);

// The object of a stored file content of that length whose digests pass the test; empty when none.
QString findObject(ServerContext& context, qint64 length, const std::function<bool(const Digests&)>& test);

} // namespace ContentDigests
