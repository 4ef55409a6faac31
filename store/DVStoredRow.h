#pragma once
// Reads result rows of one table straight from the statement into the values a context keeps of an
// object (by column number in the table's columns, as FileSystemModel::normalised gives them), without a
// map of the row by result-column name first. The result columns are matched to the table's once, at the
// first row, so each row costs one pass over its columns.
#include <QVariant>
#include <QVariantList>
#include <vector>

struct sqlite3_stmt;
struct DVTableDescription;
enum class DVAttributeType;

class DVStoredRow {
public:
    explicit DVStoredRow(const DVTableDescription& table) : table_(table) {}

    // The key ("id") of the current row, with its values in *values.
    qint64 read(sqlite3_stmt* statement, QVariantList* values);

    // One column of the current row as the store keeps it in memory.
    static QVariant columnValue(sqlite3_stmt* statement, int index, DVAttributeType type);

private:
    void matchColumns(sqlite3_stmt* statement);

    const DVTableDescription& table_;
    bool matched_ = false;
    int keyIndex_ = -1;
    // For each of the table's columns, its index in the result (-1: not selected).
    std::vector<int> resultIndexes_;
};
