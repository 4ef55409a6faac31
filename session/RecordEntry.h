#pragma once
// Reading the entries of a record's dictionary (as read from its property-list file): a value of the
// wrong type counts as missing, so a damaged file never yields a number where a text belongs.
#include <QString>
#include <QVariantMap>

namespace RecordEntry {

// The entry as a string; a null string when it is missing or not a string.
inline QString stringEntry(const QVariantMap& dic, const QString& key)
{
    const QVariant value = dic.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace RecordEntry
