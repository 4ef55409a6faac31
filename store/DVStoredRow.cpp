#include "store/DVStoredRow.h"

#include "store/FileSystem/FileSystemModel.h"

#include <sqlite3.h>

QVariant DVStoredRow::columnValue(sqlite3_stmt* statement, int index, DVAttributeType type)
{
    const int storedType = sqlite3_column_type(statement, index);
    // The usual cases, a column holding its own type or NULL, go straight to the value normalised gives;
    // the others (and empty text, which normalised may make NULL) take the way through it below.
    switch (type) {
    case DVAttributeType::Text:
        if (storedType == SQLITE_NULL)
            return QVariant();
        if (storedType == SQLITE_TEXT) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
            const int bytes = sqlite3_column_bytes(statement, index);
            if (text && bytes > 0)
                return QVariant(QString::fromUtf8(text, bytes));
        }
        break;
    case DVAttributeType::Integer:
        if (storedType == SQLITE_INTEGER)
            return QVariant(qint64(sqlite3_column_int64(statement, index)));
        if (storedType == SQLITE_NULL)
            return QVariant(qint64(0));
        break;
    case DVAttributeType::Boolean:
        if (storedType == SQLITE_INTEGER)
            return QVariant(sqlite3_column_int64(statement, index) != 0);
        if (storedType == SQLITE_NULL)
            return QVariant(false);
        break;
    }
    QVariant value;
    switch (storedType) {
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

namespace {

bool isNamed(sqlite3_stmt* statement, int index, const QString& name)
{
    // SQLite can return a null name when memory runs out; that counts as no match.
    const char* resultName = sqlite3_column_name(statement, index);
    return resultName && QLatin1StringView(resultName) == name;
}

} // namespace

void DVStoredRow::matchColumns(sqlite3_stmt* statement)
{
    // The result usually holds "id" and then the table's columns in their order: each is checked where it
    // is expected before the result's names are searched. This runs for every statement run, so it makes
    // no copy of a name.
    const int count = sqlite3_column_count(statement);
    auto indexOf = [&](const QString& name, int expected) {
        if (expected < count && isNamed(statement, expected, name))
            return expected;
        for (int c = 0; c < count; ++c) {
            if (isNamed(statement, c, name))
                return c;
        }
        return -1;
    };
    keyIndex_ = indexOf(QStringLiteral("id"), 0);
    resultIndexes_.clear();
    // Column number 2 is expected at result index 3, because "id" takes index 0.
    for (qsizetype number = 0; number < table_.columns.size(); ++number)
        resultIndexes_.push_back(indexOf(table_.columns.at(number).name, int(number) + 1));
    matched_ = true;
}

qint64 DVStoredRow::read(sqlite3_stmt* statement, QVariantList* values)
{
    // Matching happens once per object, so one DVStoredRow serves only statements with the same
    // result columns in the same order.
    if (!matched_)
        matchColumns(statement);
    values->clear();
    values->reserve(table_.columns.size());
    for (qsizetype number = 0; number < table_.columns.size(); ++number) {
        const DVAttributeType type = table_.columns.at(number).type;
        const int index = resultIndexes_.at(size_t(number));
        // A column that was not selected still gets an entry, so a position in the list stays
        // equal to the table's column number.
        values->append(index >= 0 ? columnValue(statement, index, type) : FileSystemModel::normalised(type, QVariant()));
    }
    // The key is 0 when the result has no "id" column.
    return keyIndex_ >= 0 ? qint64(sqlite3_column_int64(statement, keyIndex_)) : 0;
}
