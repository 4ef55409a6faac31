// The walk of a display path in one statement: each level is a lookup of (parent, folded name) on the index
// of the item table, nested so that the whole path costs one round through SQLite instead of one fetch per
// level. It answers exactly what the level-by-level fetches answer when the context has no pending change
// that could move an item, and leaves the other cases to them.
#include "store/DVManagedObjectContext.h"

#include "platform/Log.h"
#include "store/DVPersistentStore.h"
#include "store/DVSQLiteConnection.h"
#include "store/DVStoreSQL.h"
#include "store/DVStoredRow.h"
#include "store/FileSystem/FileSystemModel.h"

#include <sqlite3.h>

namespace {

const QString itemTable = QStringLiteral("DVItem");
const QString uploadTable = QStringLiteral("DVFileUpload");
const QString cacheTable = QStringLiteral("DVFileCache");

void bindText(sqlite3_stmt* statement, int index, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    sqlite3_bind_text64(statement, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
}

} // namespace

bool DVManagedObjectContext::hasPendingTreeChanges() const
{
    for (const auto* pending : {&inserted_, &deleted_}) {
        for (const std::shared_ptr<DVManagedObject>& object : *pending) {
            if (object->objectID_.table() == itemTable)
                return true;
        }
    }
    for (const std::shared_ptr<DVManagedObject>& object : updated_) {
        if (object->objectID_.table() != itemTable)
            continue;
        const QVariantMap& changes = object->changes_;
        if (changes.contains(QStringLiteral("parent")) || changes.contains(QStringLiteral("nameKey"))
            || changes.contains(QStringLiteral("entity")))
            return true;
    }
    return false;
}

sqlite3_stmt* DVManagedObjectContext::walkStatement(DVSQLiteConnection& db)
{
    if (walkStatement_ || walkRefused_)
        return walkStatement_;
    // Parameters: ?1..?n the item entities, ?n+1 the key of the start, ?n+2 the folded names, each followed
    // by a "/" (a name never holds one). The walk is recursive, one row per level, each level a lookup of
    // (parent, folded name) on the index: the statement is the same for every depth, and its text does not
    // grow with the path (nested subqueries would overflow SQLite's parser stack past a dozen levels). The
    // entity test is a chain of equalities, not IN: an IN list of parameters makes SQLite build a temporary
    // table on every run, at every level.
    const FileSystemModel& model = FileSystemModel::shared();
    const qsizetype entities = model.entityNames(itemTable, true).size();
    QStringList entityTests;
    for (qsizetype i = 1; i <= entities; ++i)
        entityTests << QStringLiteral("\"entity\" = ?%1").arg(i);
    // The last level reads the key and then every column in the model's order, and last whether the item
    // has an upload record and a cache record (each on its own index), so that the attributes of an item
    // cost this one statement.
    QStringList columns{QStringLiteral("\"id\"")};
    for (const DVColumnDescription& column : model.table(itemTable)->columns)
        columns << DVStoreSQL::quoted(column.name);
    for (const QString& records : {uploadTable, cacheTable})
        columns << QStringLiteral("EXISTS (SELECT 1 FROM \"%1\" WHERE \"dvItem\" = \"DVItem\".\"id\")").arg(records);
    const QString sql =
        QStringLiteral("WITH RECURSIVE \"walk\"(\"id\", \"rest\") AS (SELECT ?%1, ?%2 UNION ALL "
                       "SELECT (SELECT \"id\" FROM \"DVItem\" WHERE \"parent\" = \"walk\".\"id\" "
                       "AND \"nameKey\" = substr(\"walk\".\"rest\", 1, instr(\"walk\".\"rest\", '/') - 1) AND (%3) "
                       "ORDER BY \"id\" LIMIT 1), substr(\"walk\".\"rest\", instr(\"walk\".\"rest\", '/') + 1) "
                       "FROM \"walk\" WHERE \"walk\".\"id\" IS NOT NULL AND \"walk\".\"rest\" <> '') "
                       "SELECT %4 FROM \"DVItem\" WHERE \"id\" = (SELECT \"id\" FROM \"walk\" WHERE \"rest\" = '')")
            .arg(entities + 1)
            .arg(entities + 2)
            .arg(entityTests.join(QStringLiteral(" OR ")), columns.join(QLatin1Char(',')));
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(db.handle(), text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT,
                                      &walkStatement_, nullptr);
    if (rc != SQLITE_OK) {
        // Asked again it would fail again, on every volume call: the walk is left to the fetches for good.
        Log::write(QStringLiteral("ERROR: the path walk of the item store cannot be prepared: %1").arg(db.lastErrorMessage()));
        sqlite3_finalize(walkStatement_);
        walkStatement_ = nullptr;
        walkRefused_ = true;
    }
    return walkStatement_;
}

bool DVManagedObjectContext::hasPendingObjectsOfTable(const QString& table) const
{
    for (const auto* pending : {&inserted_, &updated_, &deleted_}) {
        for (const std::shared_ptr<DVManagedObject>& object : *pending) {
            if (object->objectID_.table() == table)
                return true;
        }
    }
    return false;
}

std::optional<std::shared_ptr<DVManagedObject>> DVManagedObjectContext::itemBelowWithNameKeys(qint64 key, const QStringList& nameKeys,
                                                                                              DVItemRecordsSeen* records)
{
    std::lock_guard lock(mutex_);
    if (nameKeys.isEmpty() || hasPendingTreeChanges())
        return std::nullopt;
    DVSQLiteConnection* db = connection(nullptr);
    if (!db)
        return nullptr;
    sqlite3_stmt* statement = walkStatement(*db);
    if (!statement)
        return std::nullopt;
    const FileSystemModel& model = FileSystemModel::shared();
    int index = 1;
    for (const QString& entity : model.entityNames(itemTable, true))
        bindText(statement, index++, entity);
    sqlite3_bind_int64(statement, index++, key);
    QString path;
    for (const QString& nameKey : nameKeys) {
        // A folded name with a "/" cannot name an item; the level-by-level fetches answer it.
        if (nameKey.isEmpty() || nameKey.contains(QLatin1Char('/'))) {
            sqlite3_clear_bindings(statement);
            return std::nullopt;
        }
        path += nameKey + QLatin1Char('/');
    }
    bindText(statement, index++, path);

    const DVTableDescription* table = model.table(itemTable);
    qint64 foundKey = 0;
    QVariantList stored;
    int rc = sqlite3_step(statement);
    const bool found = rc == SQLITE_ROW;
    if (found) {
        foundKey = sqlite3_column_int64(statement, 0);
        int column = 1;
        stored.reserve(table->columns.size());
        for (const DVColumnDescription& description : table->columns)
            stored.append(DVStoredRow::columnValue(statement, column++, description.type));
        if (records) {
            records->mayHaveUploadRecord = sqlite3_column_int(statement, column) != 0 || hasPendingObjectsOfTable(uploadTable);
            records->mayHaveCacheRecord = sqlite3_column_int(statement, column + 1) != 0 || hasPendingObjectsOfTable(cacheTable);
        }
        rc = sqlite3_step(statement);
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (rc != SQLITE_DONE) {
        Log::write(QStringLiteral("ERROR: fetching %1 failed: %2").arg(itemTable, db->lastErrorMessage()));
        return nullptr;
    }
    if (!found)
        return nullptr;
    return objectForStoredValues(*table, foundKey, std::move(stored));
}

std::optional<QHash<qint64, DVItemRecordsSeen>> DVManagedObjectContext::recordsSeenOfChildren(qint64 folderKey)
{
    std::lock_guard lock(mutex_);
    DVSQLiteConnection* db = connection(nullptr);
    if (!db)
        return std::nullopt;
    const bool uploadPending = hasPendingObjectsOfTable(uploadTable);
    const bool cachePending = hasPendingObjectsOfTable(cacheTable);
    QHash<qint64, DVItemRecordsSeen> seen;
    const int rc = db->executeStatement(
        QStringLiteral("SELECT i.\"id\", EXISTS (SELECT 1 FROM \"DVFileUpload\" WHERE \"dvItem\" = i.\"id\"), "
                       "EXISTS (SELECT 1 FROM \"DVFileCache\" WHERE \"dvItem\" = i.\"id\") "
                       "FROM \"DVItem\" i WHERE i.\"parent\" = ?"),
        {folderKey}, [&](sqlite3_stmt* statement) {
            seen.insert(sqlite3_column_int64(statement, 0),
                        {sqlite3_column_int(statement, 1) != 0 || uploadPending, sqlite3_column_int(statement, 2) != 0 || cachePending});
        });
    if (rc != SQLITE_OK) {
        Log::write(QStringLiteral("ERROR: reading the records below %1 failed: %2").arg(folderKey).arg(db->lastErrorMessage()));
        return std::nullopt;
    }
    return seen;
}
