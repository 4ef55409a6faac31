// The conditional change of one stored field, for states that several threads may set, and the look for
// uploads pending below an item that the folders' states follow.
#include "store/DVManagedObjectContext.h"

#include "store/DVPersistentStore.h"
#include "store/DVStoreSQL.h"
#include "store/FileSystem/DVManagedObject.h"

#include <QStringList>
#include <sqlite3.h>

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
    refreshObject(object, true);
    return changed;
}

std::optional<bool> DVManagedObjectContext::hasUploadPendingBelow(qint64 itemKey, DVError* error)
{
    std::lock_guard lock(mutex_);
    DVSQLiteConnection* db = connection(error);
    if (!db)
        return std::nullopt;
    bool pending = false;
    // An edit whose file is still open (a waiting record not handed off yet) counts: its content is not
    // on the server.
    const int rc = db->execute(
        QStringLiteral("WITH RECURSIVE subtree(id) AS (SELECT ? UNION SELECT i.\"id\" FROM \"DVItem\" i "
                       "JOIN subtree ON i.\"parent\" = subtree.id) "
                       "SELECT EXISTS(SELECT 1 FROM \"DVFileUpload\" u JOIN subtree ON u.\"dvItem\" = subtree.id "
                       "WHERE u.\"status\" IN (0, 1)) AS pending"),
        {itemKey}, [&](const QVariantMap& row) { pending = row.value(QStringLiteral("pending")).toLongLong() != 0; });
    if (rc != SQLITE_OK) {
        if (error)
            *error = DVPersistentStore::errorOfConnection(*db, rc);
        return std::nullopt;
    }
    return pending;
}
