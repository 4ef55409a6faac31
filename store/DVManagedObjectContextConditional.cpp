// The conditional change of one stored field, for states that several threads may set.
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
