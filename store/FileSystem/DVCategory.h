#pragma once
// A category folder below the root, one per document type 1 to 5 that the server's library list holds.
#include "store/FileSystem/DVItem.h"

class DVCategory : public DVItem {
public:
    quint64 itemType() const override { return 1; }

    qint32 docType() const { return qint32(integerValue(QStringLiteral("docType"))); }
    void setDocType(qint32 v) { setValueForKey(QStringLiteral("docType"), qint64(v)); }
    // Never set by the system; kept as part of the model.
    QString typeName() const { return stringValue(QStringLiteral("typename")); }
    void setTypeName(const QString& v) { setValueForKey(QStringLiteral("typename"), v); }
};
