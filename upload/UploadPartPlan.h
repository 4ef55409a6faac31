#pragma once
// How a multi-part upload cuts its file: the part size from the server's "osoption" reply, the part
// count and each part's byte range. The count is size / partSize + 1 (rounded down, not up), so a file
// whose size is a whole multiple of the part size ends with an empty part, and an empty file is one
// empty part; the server expects exactly that many parts.
#include <QVariantMap>
#include <QtGlobal>

namespace UploadPartPlan {

// No part but the last is ever smaller, whatever the server says.
inline constexpr quint64 kMinPartSize = 4194304;
// "osoption" answers this code when the server's storage takes no multi-part settings.
inline constexpr qint64 kMultipartOptionUnsupported = 501002;

// Enlarges the part size so that the part count stays within maxNum; maxNum 0 means no limit.
quint64 ifPartNumberLargerThanMaxNum(quint64 size, quint64 partSize, quint64 maxNum);
// The part size for a file of the size from the "osoption" reply: "partminsize" when above the minimum,
// then enlarged for "partmaxnum". Without usable settings (errcode 501002) the minimum.
quint64 partSizeFromOption(const QVariantMap& reply, quint64 size);
inline quint64 partCount(quint64 size, quint64 partSize) { return size / partSize + 1; }

struct Range {
    qint64 offset = 0;
    qint64 length = 0;
};
// The bytes of part n (from 1) of count parts.
Range partRange(quint64 size, quint64 partSize, quint64 n);

} // namespace UploadPartPlan
