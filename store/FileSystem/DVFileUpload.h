/*
 * Gives typed access to the named values of one upload record. Getters and setters pass a key to
 * the base class, which holds the values, so the class has no fields of its own. A getter and its
 * setter must spell the key alike, or a value written by one is not found by the other.
 */
#pragma once
// One pending upload of a volume file. status: 0 waiting (also while it runs), 1 paused, 2 done, 3 failed
// or cancelled. The upload engine fills the protocol fields (identifier, rev, uploadid, part indexes and
// the JSON text of the part record).
#include "store/FileSystem/DVManagedObject.h"

// A declaration is enough for the shared pointers below; the casts need the full type, so they are
// in the .cpp file.
class DVItem;

class DVFileUpload : public DVManagedObject {
public:
    qint64 status() const { return integerValue(QStringLiteral("status")); }
    void setStatus(qint64 v) { setValueForKey(QStringLiteral("status"), v); }
    bool needUpload() const { return boolValue(QStringLiteral("needUpload")); }
    void setNeedUpload(bool v) { setValueForKey(QStringLiteral("needUpload"), v); }
    QString identifier() const { return stringValue(QStringLiteral("identifier")); }
    void setIdentifier(const QString& v) { setValueForKey(QStringLiteral("identifier"), v); }
    QString parentDocID() const { return stringValue(QStringLiteral("parentDocID")); }
    void setParentDocID(const QString& v) { setValueForKey(QStringLiteral("parentDocID"), v); }
    QString docName() const { return stringValue(QStringLiteral("docName")); }
    void setDocName(const QString& v) { setValueForKey(QStringLiteral("docName"), v); }
    QString rev() const { return stringValue(QStringLiteral("rev")); }
    void setRev(const QString& v) { setValueForKey(QStringLiteral("rev"), v); }
    // Signed here, while DVDirectUpload hands its size out as unsigned.
    qint64 size() const { return integerValue(QStringLiteral("size")); }
    void setSize(qint64 v) { setValueForKey(QStringLiteral("size"), v); }
    // The spelling is part of the key: correcting it in one place only would separate the getter
    // from the setter.
    qint64 attrbute() const { return integerValue(QStringLiteral("attrbute")); }
    void setAttrbute(qint64 v) { setValueForKey(QStringLiteral("attrbute"), v); }
    QString backupPath() const { return stringValue(QStringLiteral("backupPath")); }
    void setBackupPath(const QString& v) { setValueForKey(QStringLiteral("backupPath"), v); }
    QString uploadid() const { return stringValue(QStringLiteral("uploadid")); }
    void setUploadid(const QString& v) { setValueForKey(QStringLiteral("uploadid"), v); }
    qint64 uploadPartIndex() const { return integerValue(QStringLiteral("uploadPartIndex")); }
    void setUploadPartIndex(qint64 v) { setValueForKey(QStringLiteral("uploadPartIndex"), v); }
    qint64 totalPartIndex() const { return integerValue(QStringLiteral("totalPartIndex")); }
    void setTotalPartIndex(qint64 v) { setValueForKey(QStringLiteral("totalPartIndex"), v); }
    // The key has an "s" that DVDirectUpload's "partMessageDic" lacks, so code shared by both
    // records cannot use one key for them.
    QString partsMessageDic() const { return stringValue(QStringLiteral("partsMessageDic")); }
    void setPartsMessageDic(const QString& v) { setValueForKey(QStringLiteral("partsMessageDic"), v); }

    // Gives nullptr when no item is related, so check the result before use.
    std::shared_ptr<DVItem> dvItem() const;
    void setDvItem(const std::shared_ptr<DVItem>& item);
};
