/*
 * Chooses a part size from the server's settings and turns a part number into a byte range; both
 * rest on the same count, size / partSize + 1.
 */
#include "upload/UploadPartPlan.h"

#include <algorithm>

namespace UploadPartPlan {

quint64 ifPartNumberLargerThanMaxNum(quint64 size, quint64 partSize, quint64 maxNum)
{
    if (maxNum == 0 || partSize == 0)
        return partSize;
    // Size 100, part size 10 and limit 4 would give 11 parts; 100 / 40 + 1 = 3 makes the part size
    // 30, hence 4 parts.
    if (size / partSize + 1 > maxNum)
        return (size / (partSize * maxNum) + 1) * partSize;
    return partSize;
}

quint64 partSizeFromOption(const QVariantMap& reply, quint64 size)
{
    if (reply.value(QStringLiteral("errcode")).toLongLong() == kMultipartOptionUnsupported)
        return kMinPartSize;
    // Compared as signed, so a missing or negative value falls back to the minimum. The result is
    // therefore never 0, which partCount divides by.
    const qint64 offered = reply.value(QStringLiteral("partminsize")).toLongLong();
    const quint64 partSize = offered > qint64(kMinPartSize) ? quint64(offered) : kMinPartSize;
    const qint64 maxNum = reply.value(QStringLiteral("partmaxnum")).toLongLong();
    return ifPartNumberLargerThanMaxNum(size, partSize, maxNum > 0 ? quint64(maxNum) : 0);
}

Range partRange(quint64 size, quint64 partSize, quint64 n)
{
    const quint64 count = partCount(size, partSize);
    if (n < 1 || n > count)
        return {};
    // Size 10 with part size 4 gives (0, 4), (4, 4) and (8, 2); size 8 ends with (8, 0).
    const quint64 offset = (n - 1) * partSize;
    const quint64 length = n < count ? partSize : size - std::min(size, offset);
    return {qint64(offset), qint64(length)};
}

} // namespace UploadPartPlan
