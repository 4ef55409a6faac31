// The save of a context: one transaction that writes what the context changed, and nothing else.
#include "store/DVManagedObjectContext.h"

#include "platform/Log.h"
#include "store/DVPersistentStore.h"
#include "store/DVSQLiteConnection.h"
#include "store/DVStoreSQL.h"
#include "store/FileSystem/FileSystemModel.h"

#include <QSet>
#include <sqlite3.h>

using DVStoreSQL::boundValue;
using DVStoreSQL::quoted;

namespace {

// What one save wrote and what it dropped; applied to the objects only once the transaction committed.
struct SavePlan {
    QList<std::shared_ptr<DVManagedObject>> written;
    QList<std::shared_ptr<DVManagedObject>> dropped;  // gone from the store: forgotten
    QList<std::shared_ptr<DVManagedObject>> reverted; // still stored, but its changes could not be written
    QList<std::shared_ptr<DVManagedObject>> deleted;
    QList<qint64> goneItemKeys;
};

// The new records in an order in which each comes after the new records it points at, so every key is
// sound when its record is written. The keys are checked as each statement runs: deferring them to the
// commit would take a flag pragma per transaction, and each one makes SQLite prepare every statement of
// the connection again. Records that point at each other in a ring (never made by the tree) come last,
// as they are, and the save fails on them.
QList<std::shared_ptr<DVManagedObject>> insertionOrder(const QHash<DVObjectID, std::shared_ptr<DVManagedObject>>& inserting)
{
    QList<std::shared_ptr<DVManagedObject>> ordered;
    ordered.reserve(inserting.size());
    QSet<DVObjectID> placed;
    const FileSystemModel& model = FileSystemModel::shared();
    auto waitsForAnother = [&](const DVManagedObject& object) {
        for (const DVColumnDescription& column : model.tableOfEntity(object.entityName())->columns) {
            if (column.references.isEmpty())
                continue;
            const DVObjectID destination(column.references, object.valueForKey(column.name).toLongLong());
            if (destination.key() > 0 && inserting.contains(destination) && !placed.contains(destination))
                return true;
        }
        return false;
    };
    QList<std::shared_ptr<DVManagedObject>> waiting = inserting.values();
    while (!waiting.isEmpty()) {
        QList<std::shared_ptr<DVManagedObject>> later;
        for (const std::shared_ptr<DVManagedObject>& object : std::as_const(waiting)) {
            if (waitsForAnother(*object)) {
                later << object;
            } else {
                ordered << object;
                placed.insert(object->objectID());
            }
        }
        if (later.size() == waiting.size()) {
            ordered << later;
            break;
        }
        waiting.swap(later);
    }
    return ordered;
}

} // namespace

bool DVManagedObjectContext::writeChanges(DVSQLiteConnection& db, DVError* error)
{
    const FileSystemModel& model = FileSystemModel::shared();
    int rc = db.execute(QStringLiteral("BEGIN IMMEDIATE"));
    if (rc != SQLITE_OK) {
        *error = DVPersistentStore::errorOfConnection(db, rc);
        return false;
    }
    SavePlan plan;
    QHash<DVObjectID, bool> existence;
    auto exists = [&](const DVObjectID& objectID) {
        const auto known = existence.constFind(objectID);
        if (known != existence.constEnd())
            return *known;
        const bool found = !db.scalar(QStringLiteral("SELECT 1 FROM %1 WHERE \"id\" = ?").arg(quoted(objectID.table())),
                                      {objectID.key()}, &rc).isNull();
        existence.insert(objectID, found);
        return found;
    };
    // The relationship of the object that points at a record which is not there, or an empty string.
    auto missingDestination = [&](const DVManagedObject& object, const QHash<DVObjectID, std::shared_ptr<DVManagedObject>>& inserting,
                                  bool changedOnly) -> QString {
        for (const DVColumnDescription& column : object.table_->columns) {
            if (column.references.isEmpty() || (changedOnly && !object.changes_.contains(column.name)))
                continue;
            const qint64 key = object.valueForKey(column.name).toLongLong();
            const DVObjectID destination(column.references, key);
            if (key > 0 && !inserting.contains(destination) && !exists(destination))
                return column.name;
        }
        return {};
    };
    auto fail = [&]() {
        *error = DVPersistentStore::errorOfConnection(db, rc);
        db.execute(QStringLiteral("ROLLBACK"));
        return false;
    };

    // New records whose destination is gone (a new child of a folder another thread deleted) are dropped,
    // and with them records that point at those, until every one left is sound.
    QHash<DVObjectID, std::shared_ptr<DVManagedObject>> inserting = inserted_;
    for (bool droppedOne = true; droppedOne;) {
        droppedOne = false;
        for (auto it = inserting.begin(); it != inserting.end();) {
            const QString missing = missingDestination(**it, inserting, false);
            if (rc != SQLITE_OK)
                return fail();
            if (!missing.isEmpty()) {
                DV_WARRING(QStringLiteral(" new %1 %2 is not stored: its %3 is gone")
                               .arg((*it)->entityName_, (*it)->objectID_.URIRepresentation(), missing));
                plan.dropped << *it;
                it = inserting.erase(it);
                droppedOne = true;
            } else {
                ++it;
            }
        }
    }
    for (const std::shared_ptr<DVManagedObject>& object : insertionOrder(inserting)) {
        QStringList columns{QStringLiteral("\"id\"")};
        QVariantList values{object->objectID_.key()};
        if (model.tableHasEntityColumn(object->table_->name)) {
            columns << QStringLiteral("\"entity\"");
            values << object->entityName_;
        }
        for (const DVColumnDescription& column : object->table_->columns) {
            if (column.name == QLatin1String("entity") || !object->changes_.contains(column.name))
                continue;
            columns << quoted(column.name);
            values << boundValue(column, object->changes_.value(column.name));
        }
        rc = db.execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(quoted(object->table_->name), columns.join(QLatin1Char(',')),
                                 QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(','))),
                        values);
        if (rc != SQLITE_OK)
            return fail();
        plan.written << object;
    }

    // Only the fields this context changed are written. A record that is gone takes its changes with it.
    existence.clear();
    for (const std::shared_ptr<DVManagedObject>& object : std::as_const(updated_)) {
        if (object->changes_.isEmpty())
            continue;
        const QString missing = missingDestination(*object, {}, true);
        if (rc != SQLITE_OK)
            return fail();
        if (!missing.isEmpty()) {
            DV_WARRING(QStringLiteral(" the changes of %1 are dropped: its %2 is gone").arg(object->objectID_.URIRepresentation(), missing));
            plan.reverted << object;
            continue;
        }
        // Changes that all set back what the object read (a listing's mark set and cleared again) have
        // nothing to write.
        if (object->changesRestoreStoredValues()) {
            plan.written << object;
            continue;
        }
        QStringList assignments;
        QVariantList values;
        for (auto change = object->changes_.constBegin(); change != object->changes_.constEnd(); ++change) {
            const DVColumnDescription* column = object->table_->column(change.key());
            assignments << quoted(column->name) + QStringLiteral(" = ?");
            values << boundValue(*column, change.value());
        }
        values << object->objectID_.key();
        rc = db.execute(QStringLiteral("UPDATE %1 SET %2 WHERE \"id\" = ?")
                            .arg(quoted(object->table_->name), assignments.join(QStringLiteral(", "))),
                        values);
        if (rc != SQLITE_OK)
            return fail();
        if (db.changes() == 0) {
            DV_WARRING(QStringLiteral(" %1 was deleted by another thread; its changes are dropped")
                           .arg(object->objectID_.URIRepresentation()));
            plan.dropped << object;
        } else {
            plan.written << object;
        }
    }

    // Deleting an item takes its subtree and their cache and upload records (the foreign keys cascade).
    for (const std::shared_ptr<DVManagedObject>& object : std::as_const(deleted_)) {
        if (object->objectID_.table() == QLatin1String("DVItem")) {
            rc = db.execute(QStringLiteral("WITH RECURSIVE subtree(id) AS (SELECT ? UNION SELECT i.\"id\" FROM \"DVItem\" i "
                                           "JOIN subtree ON i.\"parent\" = subtree.id) SELECT id FROM subtree"),
                            {object->objectID_.key()},
                            [&](const QVariantMap& row) { plan.goneItemKeys << row.value(QStringLiteral("id")).toLongLong(); });
            if (rc != SQLITE_OK)
                return fail();
        }
        rc = db.execute(QStringLiteral("DELETE FROM %1 WHERE \"id\" = ?").arg(quoted(object->objectID_.table())),
                        {object->objectID_.key()});
        if (rc != SQLITE_OK)
            return fail();
        plan.deleted << object;
    }

    rc = db.execute(QStringLiteral("COMMIT"));
    if (rc != SQLITE_OK)
        return fail();

    // Committed: the objects now show what the store holds.
    for (const std::shared_ptr<DVManagedObject>& object : std::as_const(plan.written)) {
        for (auto change = object->changes_.constBegin(); change != object->changes_.constEnd(); ++change)
            object->setStoredValue(change.key(), change.value());
        if (model.tableHasEntityColumn(object->table_->name))
            object->setStoredValue(QStringLiteral("entity"), object->entityName_);
        object->changes_.clear();
        object->inserted_ = false;
    }
    for (const std::shared_ptr<DVManagedObject>& object : std::as_const(plan.dropped))
        forgetObject(object);
    for (const std::shared_ptr<DVManagedObject>& object : std::as_const(plan.reverted))
        object->changes_.clear();
    for (const std::shared_ptr<DVManagedObject>& object : std::as_const(plan.deleted))
        registered_.remove(object->objectID_);
    for (qint64 key : std::as_const(plan.goneItemKeys)) {
        if (std::shared_ptr<DVManagedObject> gone = registeredObject(DVObjectID(QStringLiteral("DVItem"), key)))
            forgetObject(gone);
    }
    store_->transientFlags().forget(plan.goneItemKeys);
    inserted_.clear();
    updated_.clear();
    deleted_.clear();
    return true;
}
