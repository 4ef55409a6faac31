#pragma once
// Small pieces of SQL text shared by the context's reads and its save. Column and table names come from
// the model only; every value is a bound parameter.
#include "store/FileSystem/FileSystemModel.h"

#include <QString>
#include <QVariant>

namespace DVStoreSQL {

inline QString quoted(const QString& identifier) { return QLatin1Char('"') + identifier + QLatin1Char('"'); }

// The value as a statement binds it: a relationship to nothing is NULL, a boolean 0 or 1.
inline QVariant boundValue(const DVColumnDescription& column, const QVariant& value)
{
    if (!column.references.isEmpty())
        return value.toLongLong() > 0 ? QVariant(value.toLongLong()) : QVariant();
    if (column.type == DVAttributeType::Boolean)
        return QVariant(qint64(value.toBool() ? 1 : 0));
    return value;
}

} // namespace DVStoreSQL
