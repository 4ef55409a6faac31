#pragma once
// The block-cache record of one cached server file: its bitmap file, its number of 65,536-byte blocks and
// the revision whose content the cache file holds.
#include "store/FileSystem/DVManagedObject.h"

class DVItem;

class DVFileCache : public DVManagedObject {
public:
    QString bitmap() const { return stringValue(QStringLiteral("bitmap")); }
    void setBitmap(const QString& v) { setValueForKey(QStringLiteral("bitmap"), v); }
    qint64 blockNumber() const { return integerValue(QStringLiteral("blockNumber")); }
    void setBlockNumber(qint64 v) { setValueForKey(QStringLiteral("blockNumber"), v); }
    QString cRev() const { return stringValue(QStringLiteral("cRev")); }
    void setCRev(const QString& v) { setValueForKey(QStringLiteral("cRev"), v); }
    qint64 truncateStatus() const { return integerValue(QStringLiteral("truncateStatus")); }
    void setTruncateStatus(qint64 v) { setValueForKey(QStringLiteral("truncateStatus"), v); }

    std::shared_ptr<DVItem> dvItem() const;
    void setDvItem(const std::shared_ptr<DVItem>& item);
};
