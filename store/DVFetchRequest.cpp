/*
 * Collects fetch conditions as plain data and tests objects in memory against them. Each where
 * call appends one condition and returns the request; matches() checks the entity first, then
 * requires every condition to hold. A request without conditions accepts each object of its
 * entity.
 */
#include "store/DVFetchRequest.h"

#include "store/FileSystem/DVManagedObject.h"
#include "store/FileSystem/FileSystemModel.h"

namespace {

// Values compare as the store keeps them: null text equals only null text, numbers and booleans by value.
bool sameValue(const QVariant& a, const QVariant& b)
{
    // Null is settled first, because toLongLong() below would turn a null number into 0 and make
    // it equal a stored 0.
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    const bool aText = a.typeId() == QMetaType::QString;
    const bool bText = b.typeId() == QMetaType::QString;
    // Text does not equal a number: "5" and 5 differ here, though both convert to 5.
    if (aText || bText)
        return aText && bText && a.toString() == b.toString();
    return a.toLongLong() == b.toLongLong();
}

} // namespace

bool DVFetchCondition::matches(const DVManagedObject& object) const
{
    const QVariant value = object.valueForKey(key);
    switch (op) {
    case Operator::Equal:
        return sameValue(value, values.value(0));
    case Operator::NotEqual:
        // A null value does not meet NotEqual, as in SQL, where a comparison with NULL is not
        // true. An object without a status is thus passed over by whereNot("status", 3).
        return !value.isNull() && !sameValue(value, values.value(0));
    case Operator::IsNull:
        return value.isNull();
    case Operator::IsNotNull:
        return !value.isNull();
    case Operator::In:
        // An empty list matches nothing; a null in the list matches a null value.
        for (const QVariant& candidate : values) {
            if (sameValue(value, candidate))
                return true;
        }
        return false;
    }
    return false;
}

DVFetchRequest& DVFetchRequest::where(const QString& key, const QVariant& value)
{
    conditions_.append({key, DVFetchCondition::Operator::Equal, {value}});
    return *this;
}

DVFetchRequest& DVFetchRequest::whereNot(const QString& key, const QVariant& value)
{
    conditions_.append({key, DVFetchCondition::Operator::NotEqual, {value}});
    return *this;
}

DVFetchRequest& DVFetchRequest::whereNull(const QString& key)
{
    conditions_.append({key, DVFetchCondition::Operator::IsNull, {}});
    return *this;
}

DVFetchRequest& DVFetchRequest::whereNotNull(const QString& key)
{
    conditions_.append({key, DVFetchCondition::Operator::IsNotNull, {}});
    return *this;
}

DVFetchRequest& DVFetchRequest::whereIn(const QString& key, const QVariantList& values)
{
    conditions_.append({key, DVFetchCondition::Operator::In, values});
    return *this;
}

DVFetchRequest& DVFetchRequest::setFetchLimit(int limit)
{
    // Only recorded: matches() judges one object at a time and does not look at the limit.
    fetchLimit_ = limit;
    return *this;
}

bool DVFetchRequest::matches(const DVManagedObject& object) const
{
    const FileSystemModel& model = FileSystemModel::shared();
    if (object.entityName() != entityName_
        && !(includesSubentities_ && model.isKindOfEntity(object.entityName(), entityName_)))
        return false;
    for (const DVFetchCondition& condition : conditions_) {
        if (!condition.matches(object))
            return false;
    }
    return true;
}
