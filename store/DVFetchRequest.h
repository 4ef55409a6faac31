#pragma once
// A fetch of stored objects: an entity (with or without its subentities), conditions that all must hold,
// and an optional limit. The conditions are kept as data so that the context can run them twice: as SQL
// (with bound values) on the store, and in memory on its own pending changes.
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

class DVManagedObject;

struct DVFetchCondition {
    enum class Operator { Equal, NotEqual, IsNull, IsNotNull, In };
    QString key;
    Operator op = Operator::Equal;
    QVariantList values;

    bool matches(const DVManagedObject& object) const;
};

class DVFetchRequest {
public:
    explicit DVFetchRequest(const QString& entityName, bool includesSubentities = true)
        : entityName_(entityName), includesSubentities_(includesSubentities)
    {
    }

    // Conditions, chainable: DVFetchRequest("DVItem").where("parent", key).where("nameKey", folded).
    DVFetchRequest& where(const QString& key, const QVariant& value);
    DVFetchRequest& whereNot(const QString& key, const QVariant& value);
    DVFetchRequest& whereNull(const QString& key);
    DVFetchRequest& whereNotNull(const QString& key);
    DVFetchRequest& whereIn(const QString& key, const QVariantList& values);
    DVFetchRequest& setFetchLimit(int limit);

    const QString& entityName() const { return entityName_; }
    bool includesSubentities() const { return includesSubentities_; }
    const QList<DVFetchCondition>& conditions() const { return conditions_; }
    int fetchLimit() const { return fetchLimit_; }

    // True when the object is of a fetched entity and meets every condition.
    bool matches(const DVManagedObject& object) const;

private:
    QString entityName_;
    bool includesSubentities_ = true;
    QList<DVFetchCondition> conditions_;
    int fetchLimit_ = 0;
};
