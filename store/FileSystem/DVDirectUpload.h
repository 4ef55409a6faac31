#pragma once
// One direct upload of a local file (or the record of a folder of a folder upload, status 4) to a chosen
// server folder. status as for DVFileUpload, plus 4 for a folder record, which is never picked for upload.
#include "store/FileSystem/DVManagedObject.h"

class DVDirectUpload : public DVManagedObject {
public:
    // The local source path.
    QString backupPath() const { return stringValue(QStringLiteral("backupPath")); }
    void setBackupPath(const QString& v) { setValueForKey(QStringLiteral("backupPath"), v); }
    QString parentIdentifier() const { return stringValue(QStringLiteral("parentIdentifier")); }
    void setParentIdentifier(const QString& v) { setValueForKey(QStringLiteral("parentIdentifier"), v); }
    // Stored as the 64 bits of an unsigned size (a missing file has all bits set).
    quint64 size() const { return quint64(integerValue(QStringLiteral("size"))); }
    void setSize(quint64 v) { setValueForKey(QStringLiteral("size"), qint64(v)); }
    qint64 status() const { return integerValue(QStringLiteral("status")); }
    void setStatus(qint64 v) { setValueForKey(QStringLiteral("status"), v); }
    QString suggestName() const { return stringValue(QStringLiteral("suggestName")); }
    void setSuggestName(const QString& v) { setValueForKey(QStringLiteral("suggestName"), v); }
    bool cover() const { return boolValue(QStringLiteral("cover")); }
    void setCover(bool v) { setValueForKey(QStringLiteral("cover"), v); }
    QString identifier() const { return stringValue(QStringLiteral("identifier")); }
    void setIdentifier(const QString& v) { setValueForKey(QStringLiteral("identifier"), v); }
    QString rev() const { return stringValue(QStringLiteral("rev")); }
    void setRev(const QString& v) { setValueForKey(QStringLiteral("rev"), v); }
    QString uploadid() const { return stringValue(QStringLiteral("uploadid")); }
    void setUploadid(const QString& v) { setValueForKey(QStringLiteral("uploadid"), v); }
    qint64 uploadPartIndex() const { return integerValue(QStringLiteral("uploadPartIndex")); }
    void setUploadPartIndex(qint64 v) { setValueForKey(QStringLiteral("uploadPartIndex"), v); }
    qint64 totalPartIndex() const { return integerValue(QStringLiteral("totalPartIndex")); }
    void setTotalPartIndex(qint64 v) { setValueForKey(QStringLiteral("totalPartIndex"), v); }
    QString partMessageDic() const { return stringValue(QStringLiteral("partMessageDic")); }
    void setPartMessageDic(const QString& v) { setValueForKey(QStringLiteral("partMessageDic"), v); }
};
