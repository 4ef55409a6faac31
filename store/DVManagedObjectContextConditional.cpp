// The conditional change of one stored field, for states that several threads may set, and the look for
// uploads pending below an item that the folders' states follow.
#include "store/DVManagedObjectContext.h"

#include "store/DVPersistentStore.h"
#include "store/DVStoreSQL.h"
#include "store/FileSystem/DVManagedObject.h"

#include <QStringList>
#include <sqlite3.h>

// Test and write are one UPDATE, so no other connection can save between them. A null object, an
// empty list or an unknown column returns false without touching the store.
bool DVManagedObjectContext::changeIntegerWhereStoredIn(const std::shared_ptr<DVManagedObject>& object, const QString& key,
                                                        qint64 value, const QList<qint64>& allowed, DVError* error)
{
    if (!object || allowed.isEmpty())
        return false;
    const DVTableDescription* table = FileSystemModel::shared().table(object->objectID().table());
    // Column names come from the model only; every value is bound.
    if (!table || !table->column(key))
        return false;
    std::lock_guard lock(mutex_);
    DVSQLiteConnection* db = connection(error);
    if (!db)
        return false;
    QStringList marks;
    // The order follows the marks: new value, id, then the allowed values. Two allowed values give
    // "IN (?,?)" and four parameters.
    QVariantList parameters{value, object->objectID().key()};
    for (const qint64 state : allowed) {
        marks << QStringLiteral("?");
        parameters << state;
    }
    const int rc = db->execute(QStringLiteral("UPDATE %1 SET %2 = ? WHERE \"id\" = ? AND %2 IN (%3)")
                                   .arg(DVStoreSQL::quoted(object->objectID().table()), DVStoreSQL::quoted(key),
                                        marks.join(QLatin1Char(','))),
                               parameters);
    if (rc != SQLITE_OK) {
        if (error)
            *error = DVPersistentStore::errorOfConnection(*db, rc);
        return false;
    }
    const bool changed = db->changes() > 0;
    // Done even when no row changed, so the object then shows the stored value that stood in the
    // way.
    refreshObject(object, true);
    return changed;
}

std::optional<QSet<qint64>> DVManagedObjectContext::itemsWithUploadPendingBelow(const QList<qint64>& itemKeys,
                                                                              DVError* error)
{
    QSet<qint64> pending;
    if (itemKeys.isEmpty())
        return pending;
    std::lock_guard lock(mutex_);
    DVSQLiteConnection* db = connection(error);
    if (!db)
        return std::nullopt;
    // Walks up from the pending records (found by the status index) through the items' keys: the cost
    // follows the records and their ancestors, not the size of the folders asked about.
    QStringList marks;
    QVariantList parameters;
    for (const qint64 key : itemKeys) {
        marks << QStringLiteral("?");
        parameters << key;
    }
    const int rc = db->execute(
        QStringLiteral("WITH RECURSIVE above(id) AS (SELECT u.\"dvItem\" FROM \"DVFileUpload\" u "
                       "WHERE u.\"status\" IN (0, 1) AND u.\"dvItem\" IS NOT NULL "
                       "UNION SELECT i.\"parent\" FROM \"DVItem\" i JOIN above ON i.\"id\" = above.id "
                       "WHERE i.\"parent\" IS NOT NULL) "
                       "SELECT id FROM above WHERE id IN (%1)")
            .arg(marks.join(QLatin1Char(','))),
        parameters, [&](const QVariantMap& row) { pending.insert(row.value(QStringLiteral("id")).toLongLong()); });
    if (rc != SQLITE_OK) {
        if (error)
            *error = DVPersistentStore::errorOfConnection(*db, rc);
        return std::nullopt;
    }
    return pending;
}

std::optional<bool> DVManagedObjectContext::childHasUploadPending(qint64 folderKey, DVError* error)
{
    std::lock_guard lock(mutex_);
    DVSQLiteConnection* db = connection(error);
    if (!db)
        return std::nullopt;
    bool found = false;
    // CROSS JOIN keeps SQLite's order: the folder's children first (by the parent index), then their
    // records (by the item index), never the whole list of pending records.
    const int rc = db->execute(QStringLiteral("SELECT 1 FROM \"DVItem\" i CROSS JOIN \"DVFileUpload\" u ON u.\"dvItem\" = i.\"id\" "
                                              "WHERE i.\"parent\" = ? AND u.\"status\" IN (0, 1) LIMIT 1"),
                               {folderKey}, [&](const QVariantMap&) { found = true; });
    if (rc != SQLITE_OK) {
        if (error)
            *error = DVPersistentStore::errorOfConnection(*db, rc);
        return std::nullopt;
    }
    return found;
}
