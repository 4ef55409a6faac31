#pragma once
// The identifier of one stored object: its table and its key. A key is handed out once by the store when
// the object is inserted and never again, so an identifier stays valid on every thread from the moment of
// insertion; objects cross threads only as identifiers.
#include <QHashFunctions>
#include <QString>
#include <QtGlobal>

class DVObjectID {
public:
    DVObjectID() = default;
    DVObjectID(const QString& table, qint64 key) : table_(table), key_(key) {}

    bool isNull() const { return key_ <= 0 || table_.isEmpty(); }
    // The table of the object: the entity name for records, "DVItem" for every item class.
    const QString& table() const { return table_; }
    qint64 key() const { return key_; }
    // "dvstore://DVItem/42": for log lines.
    QString URIRepresentation() const
    {
        return QStringLiteral("dvstore://%1/%2").arg(table_).arg(key_);
    }

    friend bool operator==(const DVObjectID& a, const DVObjectID& b)
    {
        return a.key_ == b.key_ && a.table_ == b.table_;
    }
    friend bool operator!=(const DVObjectID& a, const DVObjectID& b) { return !(a == b); }
    friend size_t qHash(const DVObjectID& id, size_t seed = 0) { return qHashMulti(seed, id.table_, id.key_); }

private:
    QString table_;
    qint64 key_ = 0;
};
