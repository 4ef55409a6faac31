#include "store/DVStoredRow.h"

#include "store/FileSystem/FileSystemModel.h"

#include <QHash>
#include <algorithm>
#include <sqlite3.h>

QVariant DVStoredRow::columnValue(sqlite3_stmt* statement, int index, DVAttributeType type)
{
    QVariant value;
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
        value = QVariant(qint64(sqlite3_column_int64(statement, index)));
        break;
    case SQLITE_FLOAT:
        value = QVariant(sqlite3_column_double(statement, index));
        break;
    case SQLITE_TEXT:
        value = QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, index)),
                                           sqlite3_column_bytes(statement, index)));
        break;
    case SQLITE_BLOB:
        value = QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, index)),
                                    sqlite3_column_bytes(statement, index)));
        break;
    default:
        break;
    }
    return FileSystemModel::normalised(type, value);
}

void DVStoredRow::matchColumns(sqlite3_stmt* statement)
{
    QHash<QString, int> indexByName;
    const int count = sqlite3_column_count(statement);
    for (int c = 0; c < count; ++c)
        indexByName.insert(QString::fromUtf8(sqlite3_column_name(statement, c)), c);
    keyIndex_ = indexByName.value(QStringLiteral("id"), -1);
    columns_.clear();
    for (const DVColumnDescription& column : table_.columns)
        columns_.emplace_back(&column, indexByName.value(column.name, -1));
    std::sort(columns_.begin(), columns_.end(), [](const auto& a, const auto& b) { return a.first->name < b.first->name; });
    matched_ = true;
}

qint64 DVStoredRow::read(sqlite3_stmt* statement, QVariantMap* values)
{
    if (!matched_)
        matchColumns(statement);
    values->clear();
    // In name order, each value goes in at the end of the map.
    for (const auto& [column, index] : columns_) {
        values->insert(values->cend(), column->name,
                       index >= 0 ? columnValue(statement, index, column->type) : FileSystemModel::normalised(column->type, QVariant()));
    }
    return keyIndex_ >= 0 ? qint64(sqlite3_column_int64(statement, keyIndex_)) : 0;
}
