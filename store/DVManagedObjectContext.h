#pragma once
// A unit of work on the item store, one per thread (DVItemManager hands them out). Its pending inserts,
// updates and deletes are seen by its own lookups and fetches and by nobody else until save() writes them,
// in one transaction, durable when save() returns. Reads always go to the store and lay the context's own
// pending changes over what they find, so a refresh is a plain re-read.
//
// save() writes only the fields the context changed. A change to a record that another thread deleted
// meanwhile is dropped with a warning (and so is a new record whose parent is gone); it never makes a
// later save fail. A failed save keeps every pending change, so the next save tries again.
//
// The object keeps its own connection to the store file. Use it from its own thread; its lock only guards
// against a stray call from elsewhere.
#include "session/DVError.h"
#include "store/DVFetchRequest.h"
#include "store/FileSystem/DVManagedObject.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class DVItemManager;
class DVPersistentStore;
class DVSQLiteConnection;
struct sqlite3_stmt;

// What a lookup of an item learnt of its records in the same statement: false when the item has no
// upload record (or no cache record) in the store and this context has none pending; true when it may.
struct DVItemRecordsSeen {
    bool mayHaveUploadRecord = true;
    bool mayHaveCacheRecord = true;
};

class DVManagedObjectContext : public std::enable_shared_from_this<DVManagedObjectContext> {
public:
    DVManagedObjectContext(std::shared_ptr<DVPersistentStore> store, DVItemManager* manager, const QString& name);
    ~DVManagedObjectContext();
    DVManagedObjectContext(const DVManagedObjectContext&) = delete;
    DVManagedObjectContext& operator=(const DVManagedObjectContext&) = delete;

    const std::shared_ptr<DVPersistentStore>& persistentStore() const { return store_; }
    // The item store the context belongs to (nullptr for a context made without one).
    DVItemManager* itemManager() const { return manager_; }
    // For log lines: the thread the context was made for.
    const QString& name() const { return name_; }

    // A new object of the entity with a permanent identifier; nullptr when the store gives no key.
    std::shared_ptr<DVManagedObject> insertNewObjectForEntityForName(const QString& entityName);
    template <typename T> std::shared_ptr<T> insertNewObject(const QString& entityName)
    {
        return std::dynamic_pointer_cast<T>(insertNewObjectForEntityForName(entityName));
    }

    // The object with the identifier, read afresh, with this context's changes; nullptr when it is not in
    // the store (or deleted in this context).
    std::shared_ptr<DVManagedObject> objectWithID(const DVObjectID& objectID);
    template <typename T> std::shared_ptr<T> objectWithIDAs(const DVObjectID& objectID)
    {
        return std::dynamic_pointer_cast<T>(objectWithID(objectID));
    }

    // The objects the request matches, by identifier order; an empty list and false in *ok on a store error.
    QList<std::shared_ptr<DVManagedObject>> executeFetchRequest(const DVFetchRequest& request, DVError* error = nullptr,
                                                                bool* ok = nullptr);
    template <typename T> QList<std::shared_ptr<T>> fetch(const DVFetchRequest& request, bool* ok = nullptr)
    {
        QList<std::shared_ptr<T>> objects;
        for (const std::shared_ptr<DVManagedObject>& object : executeFetchRequest(request, nullptr, ok)) {
            if (auto typed = std::dynamic_pointer_cast<T>(object))
                objects << typed;
        }
        return objects;
    }

    // The item reached from the item with the key by going down one child per folded name (DVItemName::
    // nameKey), at each level the first such child of any item entity by identifier order, read afresh:
    // the walk of a display path in one statement. nullptr when a level is missing. std::nullopt when this
    // context's pending changes could move the walk (a new, deleted, renamed or moved item), or the path is
    // too deep for one statement; the caller then walks level by level with fetches.
    // *records (may be nullptr) learns beside the item whether it has an upload or a cache record, as far
    // as the walk can tell (it stays "may have" otherwise).
    std::optional<std::shared_ptr<DVManagedObject>> itemBelowWithNameKeys(qint64 key, const QStringList& nameKeys,
                                                                          DVItemRecordsSeen* records = nullptr);

    // What the walks of the folder's children would learn of their records (see itemBelowWithNameKeys), by
    // child key, in one statement; a child the answer lacks may have either. std::nullopt when the store
    // could not be read.
    std::optional<QHash<qint64, DVItemRecordsSeen>> recordsSeenOfChildren(qint64 folderKey);

    // Deletes the object with everything that points at it (a folder's subtree, an item's cache and
    // upload records), in this context now and in the store at the next save.
    void deleteObject(const std::shared_ptr<DVManagedObject>& object);
    // Reads the object again; with mergeChanges its pending changes stay on top, without they are dropped.
    void refreshObject(const std::shared_ptr<DVManagedObject>& object, bool mergeChanges);

    // Sets the integer field in the store at once, in one statement, only where its stored value is still
    // one of `allowed`: a value another thread saved meanwhile is never overwritten by a check-then-save.
    // Then reads the object again (its pending changes stay on top). True when the store changed it.
    bool changeIntegerWhereStoredIn(const std::shared_ptr<DVManagedObject>& object, const QString& key, qint64 value,
                                    const QList<qint64>& allowed, DVError* error = nullptr);

    // Those of the keys whose item has an upload record that waits, runs or is paused (status 0 or 1, an
    // edit of a file still open included) for itself or for an item below it, as the store holds them:
    // callers save first. std::nullopt when the store could not be read.
    std::optional<QSet<qint64>> itemsWithUploadPendingBelow(const QList<qint64>& itemKeys, DVError* error = nullptr);
    // True when one of the folder's own children (not their descendants) has such a record: a cheap look
    // by the children index that, when it answers yes, settles the folder and all of its ancestors at once.
    std::optional<bool> childHasUploadPending(qint64 folderKey, DVError* error = nullptr);

    bool hasChanges() const;
    // Writes every pending change in one transaction. False with *error when the store refused; the
    // changes then stay pending.
    bool save(DVError* error = nullptr);
    // Runs the work under the context's lock, so a caller on another thread waits for it.
    void performBlockAndWait(const std::function<void()>& work);

    // How many times the statements of this context's connection were prepared again (see
    // DVSQLiteConnection::repreparations); 0 without a connection.
    int statementRepreparations() const;

    // Called by an object whose value was set.
    void objectDidChange(const std::shared_ptr<DVManagedObject>& object);

private:
    DVSQLiteConnection* connection(DVError* error);
    std::shared_ptr<DVManagedObject> registeredObject(const DVObjectID& objectID) const;
    // The context's object for the record of the table with the key, registered, with the values read
    // (FileSystemModel::normalised, by column number) as its stored values.
    std::shared_ptr<DVManagedObject> objectForStoredValues(const DVTableDescription& table, qint64 key, QVariantList stored);
    void forgetObject(const std::shared_ptr<DVManagedObject>& object);
    // Drops the entries of objects nobody holds any more, now and then, so the table stays small.
    void pruneRegistry();
    bool writeChanges(DVSQLiteConnection& connection, DVError* error);
    // Whether a pending change of this context touches where an item lies in the tree.
    bool hasPendingTreeChanges() const;
    // The prepared statement of itemBelowWithNameKeys, one for walks of any depth; nullptr when SQLite
    // refused it (asked once).
    sqlite3_stmt* walkStatement(DVSQLiteConnection& connection);
    // True when this context holds a new, changed or deleted object of the table.
    bool hasPendingObjectsOfTable(const QString& table) const;

    mutable std::recursive_mutex mutex_;
    std::shared_ptr<DVPersistentStore> store_;
    DVItemManager* manager_;
    QString name_;
    std::unique_ptr<DVSQLiteConnection> connection_;
    QHash<DVObjectID, std::weak_ptr<DVManagedObject>> registered_;
    qsizetype pruneThreshold_ = 1024;
    QHash<DVObjectID, std::shared_ptr<DVManagedObject>> inserted_;
    QHash<DVObjectID, std::shared_ptr<DVManagedObject>> updated_;
    QHash<DVObjectID, std::shared_ptr<DVManagedObject>> deleted_;
    // Finalized before the connection closes. The walk reads its one row straight from SQLite: it runs for
    // every volume call, and a row as a map of column names costs more than the query.
    sqlite3_stmt* walkStatement_ = nullptr;
    bool walkRefused_ = false;
};
