#pragma once
// One stored object as a context sees it: the values last read from the store with the context's own
// pending changes laid over them. An object belongs to one context, and so to one thread; other threads
// reach the same record through its objectID() in their own context.
//
// Setting a value records it as a change of this object in its context; the context's save writes only the
// fields that were changed, so two threads that change different fields of one record both keep theirs.
#include "store/FileSystem/DVObjectID.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

class DVManagedObjectContext;
struct DVEntityDescription;
struct DVTableDescription;

class DVManagedObject : public std::enable_shared_from_this<DVManagedObject> {
public:
    DVManagedObject() = default;
    virtual ~DVManagedObject();
    DVManagedObject(const DVManagedObject&) = delete;
    DVManagedObject& operator=(const DVManagedObject&) = delete;

    const DVObjectID& objectID() const { return objectID_; }
    const QString& entityName() const { return entityName_; }
    // True when the object's entity is the given one or lies below it ("kind of DVFile"); compare
    // entityName() for "exactly DVItem".
    bool isKindOfEntity(const QString& entityName) const;
    // The context the object belongs to; nullptr once that context is gone (its thread ended).
    std::shared_ptr<DVManagedObjectContext> managedObjectContext() const { return context_.lock(); }

    // Inserted into its context and not saved yet.
    bool isInserted() const { return inserted_; }
    // Deleted in its context (saved or not), or found gone from the store.
    bool isDeleted() const { return deleted_; }
    // Changed in its context and not saved yet.
    bool hasChanges() const { return inserted_ || !changes_.isEmpty(); }
    // The fields changed and not saved yet, with their new values.
    QVariantMap changedValues() const { return changes_; }

    // The value of a column of the object's table (see FileSystemModel), pending change first.
    QVariant valueForKey(const QString& key) const;
    void setValueForKey(const QString& key, const QVariant& value);
    // The same, except that a value the object shows already (its pending change, else what it read)
    // records no change: a merge that brings nothing new leaves the object as it was.
    void setValueForKeyIfDifferent(const QString& key, const QVariant& value);

protected:
    QString stringValue(const QString& key) const { return valueForKey(key).toString(); }
    qint64 integerValue(const QString& key) const { return valueForKey(key).toLongLong(); }
    bool boolValue(const QString& key) const { return valueForKey(key).toBool(); }
    // The object of a to-one relationship column, looked up in this object's context.
    std::shared_ptr<DVManagedObject> relatedObject(const QString& key) const;
    void setRelatedObject(const QString& key, const std::shared_ptr<DVManagedObject>& object);

private:
    friend class DVManagedObjectContext;
    // What the store now holds in the column (after a save).
    void setStoredValue(const QString& key, const QVariant& value);
    // True when every pending change sets the value the object last read.
    bool changesRestoreStoredValues() const;

    QString entityName_;
    DVObjectID objectID_;
    const DVTableDescription* table_ = nullptr;
    std::weak_ptr<DVManagedObjectContext> context_;
    // As last read from the store (or written by this context's save), by column number in the table's
    // columns: a read of a row fills one list, not a map of column names.
    QVariantList stored_;
    QVariantMap changes_; // pending in the context
    bool inserted_ = false;
    bool deleted_ = false;
};
