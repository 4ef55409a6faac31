/*
 * Gives callers one live object per row of the SQLite item store and gathers their edits until
 * save writes them. Reads by key and by request both pass through objectForStoredValues, which
 * reuses an object that is still alive. Changes wait in inserted_, updated_ and deleted_; lookups
 * and fetches consult these sets, so a caller sees its own unsaved work. The public methods lock
 * mutex_ and call one another while holding it, so it has to be a recursive mutex; the private
 * helpers take no lock and rely on their caller's.
 */
#include "store/DVManagedObjectContext.h"

#include "platform/Log.h"
#include "store/DVPersistentStore.h"
#include "store/DVSQLiteConnection.h"
#include "store/DVStoreSQL.h"
#include "store/DVStoredRow.h"
#include "store/FileSystem/FileSystemModel.h"

#include <QSet>
#include <algorithm>
#include <sqlite3.h>

namespace {

// The list follows the table's column order, because stored values are looked up by column number,
// as objectForStoredValues does for "entity".
QVariantList defaultValues(const DVTableDescription& table)
{
    QVariantList values;
    values.reserve(table.columns.size());
    for (const DVColumnDescription& column : table.columns)
        values.append(FileSystemModel::defaultValue(column.type));
    return values;
}

// Comparing keys alone is enough because the objects of one fetch share a table. It is the same
// order as the ORDER BY "id" of the SQL.
bool byKey(const std::shared_ptr<DVManagedObject>& a, const std::shared_ptr<DVManagedObject>& b)
{
    return a->objectID().key() < b->objectID().key();
}

} // namespace

// Opens nothing yet: connection() does that at the first need, through store_, which therefore
// must not be null.
DVManagedObjectContext::DVManagedObjectContext(std::shared_ptr<DVPersistentStore> store, DVItemManager* manager,
                                               const QString& name)
    : store_(std::move(store)), manager_(manager), name_(name)
{
}

DVManagedObjectContext::~DVManagedObjectContext()
{
    if (hasChanges())
        DV_WARRING(QStringLiteral(" the context of %1 ends with changes that were never saved").arg(name_));
    // The destructor's body runs before the members are destroyed, so the statement is finalized
    // while connection_ still exists. For a null statement the call does nothing.
    sqlite3_finalize(walkStatement_);
}

// Opens the connection on first use and keeps it for the life of the context, which owns it. If
// opening yields null, that null goes to the caller and the next call tries again.
DVSQLiteConnection* DVManagedObjectContext::connection(DVError* error)
{
    if (!connection_)
        connection_ = store_->openConnection(error);
    return connection_.get();
}

int DVManagedObjectContext::statementRepreparations() const
{
    std::lock_guard lock(mutex_);
    return connection_ ? connection_->repreparations() : 0;
}

// The registry holds weak pointers, so null means either that the row was never read here or that
// nobody holds its object any more. In both cases the caller may build a new one.
std::shared_ptr<DVManagedObject> DVManagedObjectContext::registeredObject(const DVObjectID& objectID) const
{
    return registered_.value(objectID).lock();
}

// Turns a row just read into its object. A live object gets the fresh stored values but keeps its
// changes_, so reading a row again does not lose unsaved edits. Null means that the row names an
// entity the model cannot make or that does not belong in this table.
std::shared_ptr<DVManagedObject> DVManagedObjectContext::objectForStoredValues(const DVTableDescription& table, qint64 key,
                                                                               QVariantList stored)
{
    const FileSystemModel& model = FileSystemModel::shared();
    const QString& tableName = table.name;
    const DVObjectID objectID(tableName, key);
    std::shared_ptr<DVManagedObject> object = registeredObject(objectID);
    if (!object) {
        // Tables with an entity column hold several kinds of object, and the row tells which; in
        // the others the table's name is also the entity's.
        const QString entityName = model.tableHasEntityColumn(tableName)
                                       ? stored.value(table.columnNumber(QStringLiteral("entity"))).toString()
                                       : tableName;
        object = model.instantiate(entityName);
        if (!object || !model.isKindOfEntity(entityName, tableName)) {
            DV_WARRING(QStringLiteral(" %1 has an unknown entity %2").arg(objectID.URIRepresentation(), entityName));
            return nullptr;
        }
        object->entityName_ = entityName;
        object->objectID_ = objectID;
        object->table_ = &table;
        // The link back is weak, so an object can outlive its context without keeping it alive.
        // weak_from_this needs the context to be owned by a shared_ptr; otherwise deleteObject and
        // refreshObject would take its objects for another context's.
        object->context_ = weak_from_this();
        pruneRegistry();
        registered_.insert(objectID, object);
    }
    object->stored_ = std::move(stored);
    return object;
}

void DVManagedObjectContext::pruneRegistry()
{
    if (registered_.size() < pruneThreshold_)
        return;
    registered_.removeIf([](const auto& entry) { return entry.value().expired(); });
    // Doubling the survivors spreads the cost of the full scan over many insertions: 3000 live
    // entries put the next scan at 6000, while 200 leave it at 1024.
    pruneThreshold_ = std::max<qsizetype>(1024, registered_.size() * 2);
}

// Takes the object out of the registry and the pending sets at once. Callers may still hold it, so
// it is marked deleted and its edits are cleared. deleted_ is left alone, since no row remains to
// be deleted by a save.
void DVManagedObjectContext::forgetObject(const std::shared_ptr<DVManagedObject>& object)
{
    object->deleted_ = true;
    object->inserted_ = false;
    object->changes_.clear();
    registered_.remove(object->objectID_);
    inserted_.remove(object->objectID_);
    updated_.remove(object->objectID_);
}

// The key comes from the store right away, so the object has its final ID before its row is saved
// and other objects can refer to it.
std::shared_ptr<DVManagedObject> DVManagedObjectContext::insertNewObjectForEntityForName(const QString& entityName)
{
    std::lock_guard lock(mutex_);
    const FileSystemModel& model = FileSystemModel::shared();
    const DVEntityDescription* entity = model.entity(entityName);
    if (!entity) {
        DV_WARRING(QStringLiteral(" no entity %1").arg(entityName));
        return nullptr;
    }
    DVError error;
    DVSQLiteConnection* db = connection(&error);
    // Without a connection the key is 0, so a failed open and a failed key request leave by the
    // same path below.
    const qint64 key = db ? store_->newObjectKey(*db, &error) : 0;
    if (key <= 0) {
        Log::write(QStringLiteral("ERROR: no new %1 in the item store: %2").arg(entityName, error.description()));
        return nullptr;
    }
    std::shared_ptr<DVManagedObject> object = model.instantiate(entityName);
    object->entityName_ = entityName;
    object->objectID_ = DVObjectID(entity->table, key);
    object->table_ = model.table(entity->table);
    object->context_ = weak_from_this();
    object->stored_ = defaultValues(*object->table_);
    object->inserted_ = true;
    registered_.insert(object->objectID_, object);
    // The registry's pointer is weak; this strong one keeps the new object alive until it is
    // saved, even if the caller lets go of it.
    inserted_.insert(object->objectID_, object);
    return object;
}

// Reads the row again even when its object is alive, so the stored values are current on return.
// Null covers a null ID, a deletion pending here, a missing row and a failed read.
std::shared_ptr<DVManagedObject> DVManagedObjectContext::objectWithID(const DVObjectID& objectID)
{
    std::lock_guard lock(mutex_);
    if (objectID.isNull() || deleted_.contains(objectID))
        return nullptr;
    // An object not yet saved has no row, so asking the store would make it look deleted.
    if (std::shared_ptr<DVManagedObject> inserted = inserted_.value(objectID))
        return inserted;
    const DVTableDescription* table = FileSystemModel::shared().table(objectID.table());
    DVError error;
    DVSQLiteConnection* db = table ? connection(&error) : nullptr;
    if (!db)
        return nullptr;
    DVStoredRow rows(*table);
    QVariantList found;
    qint64 foundKey = 0;
    bool any = false;
    const int rc = db->executeStatement(QStringLiteral("SELECT * FROM %1 WHERE \"id\" = ?").arg(DVStoreSQL::quoted(table->name)),
                                        {objectID.key()}, [&](sqlite3_stmt* statement) {
                                            foundKey = rows.read(statement, &found);
                                            any = true;
                                        });
    if (rc != SQLITE_OK) {
        Log::write(QStringLiteral("ERROR: reading %1 failed: %2").arg(objectID.URIRepresentation(), db->lastErrorMessage()));
        return nullptr;
    }
    // Only a read that succeeded and found no row counts as a deletion; a failed read has returned
    // above and left the object and its edits untouched.
    if (!any) {
        // Deleted by another thread: the object goes, and so do changes made to it here.
        if (std::shared_ptr<DVManagedObject> gone = registeredObject(objectID)) {
            if (gone->hasChanges())
                DV_WARRING(QStringLiteral(" %1 was deleted meanwhile; its changes are dropped").arg(objectID.URIRepresentation()));
            forgetObject(gone);
        }
        return nullptr;
    }
    return objectForStoredValues(*table, foundKey, std::move(found));
}

// An empty list is ambiguous by itself: ok turns true only at the very end, so empty with ok true
// means that nothing matched, and with ok false that the fetch failed. An unknown entity or key is
// logged but does not fill error.
QList<std::shared_ptr<DVManagedObject>> DVManagedObjectContext::executeFetchRequest(const DVFetchRequest& request,
                                                                                     DVError* error, bool* ok)
{
    std::lock_guard lock(mutex_);
    if (ok)
        *ok = false;
    const FileSystemModel& model = FileSystemModel::shared();
    const DVTableDescription* table = model.tableOfEntity(request.entityName());
    if (!table) {
        DV_WARRING(QStringLiteral(" no entity %1 to fetch").arg(request.entityName()));
        return {};
    }
    // The placeholders are bound by position, so each clause must append its parameters in the
    // same order as its question marks.
    QStringList clauses;
    QVariantList parameters;
    if (model.tableHasEntityColumn(table->name)) {
        const QStringList entities = model.entityNames(request.entityName(), request.includesSubentities());
        clauses << QStringLiteral("\"entity\" IN (%1)").arg(QStringList(entities.size(), QStringLiteral("?")).join(QLatin1Char(',')));
        for (const QString& entity : entities)
            parameters << entity;
    }
    for (const DVFetchCondition& condition : request.conditions()) {
        const DVColumnDescription* column = table->column(condition.key);
        if (!column) {
            DV_WARRING(QStringLiteral(" %1 has no value %2 to fetch by").arg(request.entityName(), condition.key));
            return {};
        }
        const QString name = DVStoreSQL::quoted(column->name);
        switch (condition.op) {
        case DVFetchCondition::Operator::Equal: {
            const QVariant value = DVStoreSQL::boundValue(*column, condition.values.value(0));
            // In SQL a comparison with NULL is never true, so a null value needs IS NULL and binds
            // no parameter.
            clauses << (value.isNull() ? name + QStringLiteral(" IS NULL") : name + QStringLiteral(" = ?"));
            if (!value.isNull())
                parameters << value;
            break;
        }
        case DVFetchCondition::Operator::NotEqual:
            clauses << name + QStringLiteral(" <> ?");
            parameters << DVStoreSQL::boundValue(*column, condition.values.value(0));
            break;
        case DVFetchCondition::Operator::IsNull:
            clauses << name + QStringLiteral(" IS NULL");
            break;
        case DVFetchCondition::Operator::IsNotNull:
            clauses << name + QStringLiteral(" IS NOT NULL");
            break;
        case DVFetchCondition::Operator::In:
            // One placeholder is made per value: three values give IN (?,?,?). An empty list gives
            // IN (), which SQLite accepts and which matches no row.
            clauses << QStringLiteral("%1 IN (%2)").arg(name, QStringList(condition.values.size(), QStringLiteral("?")).join(QLatin1Char(',')));
            for (const QVariant& value : condition.values)
                parameters << DVStoreSQL::boundValue(*column, value);
            break;
        }
    }
    QString sql = QStringLiteral("SELECT * FROM %1").arg(DVStoreSQL::quoted(table->name));
    if (!clauses.isEmpty())
        sql += QStringLiteral(" WHERE ") + clauses.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY \"id\"");
    // With nothing of the table pending here, the store's first rows are the answer: only those are read.
    if (request.fetchLimit() > 0 && !hasPendingObjectsOfTable(table->name)) {
        sql += QStringLiteral(" LIMIT ?");
        parameters << qint64(request.fetchLimit());
    }

    DVSQLiteConnection* db = connection(error);
    if (!db)
        return {};
    QList<std::shared_ptr<DVManagedObject>> found;
    DVStoredRow rows(*table);
    const int rc = db->executeStatement(sql, parameters, [&](sqlite3_stmt* statement) {
        QVariantList stored;
        const qint64 key = rows.read(statement, &stored);
        if (std::shared_ptr<DVManagedObject> object = objectForStoredValues(*table, key, std::move(stored)))
            found << object;
    });
    if (rc != SQLITE_OK) {
        if (error)
            *error = DVPersistentStore::errorOfConnection(*db, rc);
        Log::write(QStringLiteral("ERROR: fetching %1 failed: %2").arg(request.entityName(), db->lastErrorMessage()));
        return {};
    }

    // Lay this context's pending changes over what the store holds.
    QList<std::shared_ptr<DVManagedObject>> matches;
    QSet<DVObjectID> seen;
    for (const std::shared_ptr<DVManagedObject>& object : std::as_const(found)) {
        seen.insert(object->objectID_);
        // The SQL tested the stored values; this tests the object with its edits. A row stored
        // with status 0 and changed here to 1 drops out of a fetch for status 0.
        if (!deleted_.contains(object->objectID_) && request.matches(*object))
            matches << object;
    }
    // The reverse case: new objects have no row, and an edited object may match only through its
    // edits. seen keeps out those the SQL already returned.
    for (const auto* pending : {&inserted_, &updated_}) {
        for (const std::shared_ptr<DVManagedObject>& object : *pending) {
            if (object->table_ == table && !seen.contains(object->objectID_) && request.matches(*object))
                matches << object;
        }
    }
    std::sort(matches.begin(), matches.end(), byKey);
    // If the SQL ran without LIMIT, the cut has to come after the overlay: with a limit of 5 and
    // the first stored row deleted here, the second to sixth rows are returned.
    if (request.fetchLimit() > 0 && matches.size() > request.fetchLimit())
        matches.resize(request.fetchLimit());
    if (ok)
        *ok = true;
    return matches;
}

// Deletes depth first and writes nothing until save: for a folder, the records of its files go
// first, then the files, then the folder itself.
void DVManagedObjectContext::deleteObject(const std::shared_ptr<DVManagedObject>& object)
{
    std::lock_guard lock(mutex_);
    if (!object || object->deleted_)
        return;
    if (object->context_.lock().get() != this) {
        DV_WARRING(QStringLiteral(" %1 belongs to another context; not deleted").arg(object->objectID_.URIRepresentation()));
        return;
    }
    // Mark it first, so that a cycle of parents cannot bring the walk back here.
    object->deleted_ = true;
    // Everything that points at the object goes with it: a folder's children, an item's records.
    const FileSystemModel& model = FileSystemModel::shared();
    for (const QString& tableName : {QStringLiteral("DVItem"), QStringLiteral("DVFileCache"), QStringLiteral("DVFileUpload"),
                                     QStringLiteral("DVDirectUpload"), QStringLiteral("DVLog")}) {
        const DVTableDescription* table = model.table(tableName);
        for (const DVColumnDescription& column : table->columns) {
            if (column.references != object->objectID_.table())
                continue;
            // The fetch sees pending changes, so children added here but not yet saved are found
            // too, and a child already moved to another folder is spared.
            const auto dependents = executeFetchRequest(DVFetchRequest(tableName).where(column.name, object->objectID_.key()));
            for (const std::shared_ptr<DVManagedObject>& dependent : dependents)
                deleteObject(dependent);
        }
    }
    // A new object has no row to delete, so it is simply forgotten; a stored one waits in deleted_
    // for the save.
    if (object->inserted_) {
        forgetObject(object);
        return;
    }
    object->changes_.clear();
    updated_.remove(object->objectID_);
    deleted_.insert(object->objectID_, object);
}

// Reads the stored values again. With mergeChanges the unsaved edits stay on top of them; without
// it they are dropped. A new object has no row to read and is left as it is.
void DVManagedObjectContext::refreshObject(const std::shared_ptr<DVManagedObject>& object, bool mergeChanges)
{
    std::lock_guard lock(mutex_);
    if (!object || object->inserted_ || object->deleted_ || object->context_.lock().get() != this)
        return;
    if (!objectWithID(object->objectID_))
        return; // gone from the store; objectWithID has forgotten it
    if (!mergeChanges) {
        object->changes_.clear();
        updated_.remove(object->objectID_);
    }
}

bool DVManagedObjectContext::hasChanges() const
{
    std::lock_guard lock(mutex_);
    return !inserted_.isEmpty() || !updated_.isEmpty() || !deleted_.isEmpty();
}

// Runs the work in the calling thread, with no queue. The mutex is held throughout, so other
// threads wait for the whole block, while the work itself may call back into the context.
void DVManagedObjectContext::performBlockAndWait(const std::function<void()>& work)
{
    std::lock_guard lock(mutex_);
    work();
}

void DVManagedObjectContext::objectDidChange(const std::shared_ptr<DVManagedObject>& object)
{
    std::lock_guard lock(mutex_);
    // A new object stays in inserted_ alone; in both sets, a fetch would list it twice. The strong
    // pointer in updated_ keeps an edited object, and so its edits, alive after callers release
    // it.
    if (!object->inserted_)
        updated_.insert(object->objectID_, object);
}

// With nothing pending it succeeds without opening a connection. A failed open and a failed write
// are reported alike: logged, returned as false, and copied to error if the caller passed one.
bool DVManagedObjectContext::save(DVError* error)
{
    std::lock_guard lock(mutex_);
    if (!hasChanges())
        return true;
    DVError failure;
    DVSQLiteConnection* db = connection(&failure);
    if (db && writeChanges(*db, &failure))
        return true;
    Log::write(QStringLiteral("ERROR: saving the item store context of %1 failed: %2").arg(name_, failure.description()));
    if (error)
        *error = failure;
    return false;
}
