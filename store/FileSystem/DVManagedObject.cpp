/*
 * Lays a context's pending edits over the values last read from the store. A read tries the
 * pending changes, then the stored list, then the default of the column's type. The public and
 * relationship setters all end in setValueForKey, which records the change and tells the context,
 * while setStoredValue fills the stored list. Column names become list positions through the table
 * description; without one, reads give an invalid value and writes are refused.
 */
#include "store/FileSystem/DVManagedObject.h"

#include "platform/Log.h"
#include "store/DVManagedObjectContext.h"
#include "store/FileSystem/FileSystemModel.h"

DVManagedObject::~DVManagedObject() = default;

bool DVManagedObject::isKindOfEntity(const QString& entityName) const
{
    return FileSystemModel::shared().isKindOfEntity(entityName_, entityName);
}

QVariant DVManagedObject::valueForKey(const QString& key) const
{
    if (!changes_.isEmpty()) {
        const auto change = changes_.constFind(key);
        // Presence decides, not content: a field pending as null still hides its stored value.
        if (change != changes_.constEnd())
            return *change;
    }
    const int number = table_ ? table_->columnNumber(key) : -1;
    if (number < 0)
        return QVariant();
    // The list can be shorter than the table, for instance still empty; such columns read as their
    // default.
    if (number < stored_.size())
        return stored_.at(number);
    return FileSystemModel::defaultValue(table_->columns.at(number).type);
}

void DVManagedObject::setStoredValue(const QString& key, const QVariant& value)
{
    const int number = table_ ? table_->columnNumber(key) : -1;
    if (number < 0)
        return;
    // Widened to the whole table first, so the index below exists: storing column 3 of 5 into an
    // empty list leaves defaults in the other four.
    if (stored_.size() < table_->columns.size()) {
        stored_.reserve(table_->columns.size());
        for (qsizetype n = stored_.size(); n < table_->columns.size(); ++n)
            stored_.append(FileSystemModel::defaultValue(table_->columns.at(n).type));
    }
    stored_[number] = value;
}

// True when nothing is pending. A column beyond the stored list counts as different, even if the
// change equals its default.
bool DVManagedObject::changesRestoreStoredValues() const
{
    for (auto change = changes_.constBegin(); change != changes_.constEnd(); ++change) {
        const int number = table_ ? table_->columnNumber(change.key()) : -1;
        if (number < 0 || number >= stored_.size() || stored_.at(number) != change.value())
            return false;
    }
    return true;
}

void DVManagedObject::setValueForKey(const QString& key, const QVariant& value)
{
    const DVColumnDescription* column = table_ ? table_->column(key) : nullptr;
    if (!column) {
        DV_WARRING(QStringLiteral(" %1 has no value %2").arg(entityName_, key));
        return;
    }
    const std::shared_ptr<DVManagedObjectContext> context = context_.lock();
    if (!context) {
        DV_WARRING(QStringLiteral(" %1 of a context that is gone is not changed").arg(objectID_.URIRepresentation()));
        return;
    }
    if (deleted_) {
        DV_WARRING(QStringLiteral(" %1 is deleted; %2 is not changed").arg(objectID_.URIRepresentation(), key));
        return;
    }
    // The change is recorded before the context is told, so the context finds it in place.
    // shared_from_this needs the object to be owned by a shared_ptr.
    changes_.insert(key, FileSystemModel::normalised(column->type, value));
    context->objectDidChange(shared_from_this());
}

void DVManagedObject::setValueForKeyIfDifferent(const QString& key, const QVariant& value)
{
    // An unknown column or a deleted object falls through to setValueForKey, which logs and
    // refuses it.
    const DVColumnDescription* column = table_ ? table_->column(key) : nullptr;
    // A new object writes only the values set on it: each of them is set.
    if (column && !deleted_ && !inserted_ && valueForKey(key) == FileSystemModel::normalised(column->type, value))
        return;
    setValueForKey(key, value);
}

std::shared_ptr<DVManagedObject> DVManagedObject::relatedObject(const QString& key) const
{
    const qint64 relatedKey = integerValue(key);
    const DVColumnDescription* column = table_ ? table_->column(key) : nullptr;
    const std::shared_ptr<DVManagedObjectContext> context = context_.lock();
    if (relatedKey <= 0 || !column || column->references.isEmpty() || !context)
        return nullptr;
    return context->objectWithID(DVObjectID(column->references, relatedKey));
}

void DVManagedObject::setRelatedObject(const QString& key, const std::shared_ptr<DVManagedObject>& object)
{
    if (object && object->managedObjectContext() != managedObjectContext()) {
        DV_WARRING(QStringLiteral(" %1 of another context is not related to %2")
                       .arg(object->objectID().URIRepresentation(), objectID_.URIRepresentation()));
        return;
    }
    if (object && object->isDeleted()) {
        DV_WARRING(QStringLiteral(" %1 is deleted; it is not related to %2")
                       .arg(object->objectID().URIRepresentation(), objectID_.URIRepresentation()));
        return;
    }
    // Null stores key 0, which relatedObject reads as no destination.
    setValueForKey(key, object ? QVariant(object->objectID().key()) : QVariant(qint64(0)));
}
