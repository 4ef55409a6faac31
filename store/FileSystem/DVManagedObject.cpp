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
    const auto change = changes_.constFind(key);
    if (change != changes_.constEnd())
        return *change;
    const auto stored = stored_.constFind(key);
    if (stored != stored_.constEnd())
        return *stored;
    const DVColumnDescription* column = table_ ? table_->column(key) : nullptr;
    return column ? FileSystemModel::defaultValue(column->type) : QVariant();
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
    changes_.insert(key, FileSystemModel::normalised(column->type, value));
    context->objectDidChange(shared_from_this());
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
    setValueForKey(key, object ? QVariant(object->objectID().key()) : QVariant(qint64(0)));
}
