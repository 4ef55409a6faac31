#pragma once
// One row of the transfer log. opType: 0 upload or create, 1 delete, 2 rename, 3 fast upload. A row is a
// failure row exactly when it has an error text.
#include "store/FileSystem/DVManagedObject.h"

class DVLog : public DVManagedObject {
public:
    QString path() const { return stringValue(QStringLiteral("path")); }
    void setPath(const QString& v) { setValueForKey(QStringLiteral("path"), v); }
    QString fileName() const { return stringValue(QStringLiteral("fileName")); }
    void setFileName(const QString& v) { setValueForKey(QStringLiteral("fileName"), v); }
    QString fileExtension() const { return stringValue(QStringLiteral("fileExtension")); }
    void setFileExtension(const QString& v) { setValueForKey(QStringLiteral("fileExtension"), v); }
    qint64 size() const { return integerValue(QStringLiteral("size")); }
    void setSize(qint64 v) { setValueForKey(QStringLiteral("size"), v); }
    bool isDir() const { return boolValue(QStringLiteral("isDir")); }
    void setIsDir(bool v) { setValueForKey(QStringLiteral("isDir"), v); }
    qint64 opType() const { return integerValue(QStringLiteral("opType")); }
    void setOpType(qint64 v) { setValueForKey(QStringLiteral("opType"), v); }
    // "yyyy/MM/dd HH:mm:ss" in local time.
    QString timeSamp() const { return stringValue(QStringLiteral("timeSamp")); }
    void setTimeSamp(const QString& v) { setValueForKey(QStringLiteral("timeSamp"), v); }
    QString error() const { return stringValue(QStringLiteral("error")); }
    void setError(const QString& v) { setValueForKey(QStringLiteral("error"), v); }
};
