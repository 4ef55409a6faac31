/*
 * Loads two rule lists once, in the constructor, and afterwards only tests names against them.
 * perser reads the root dictionary and sends each array through predicatesWithArray and
 * predicateWithDic, which turn dictionaries into predicates; analyseNameType then asks those
 * predicates in list order. A file that cannot be read raises no error: the lists stay empty and
 * hasList() stays false.
 */
#include "session/DVFileSystemGuard.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QFileInfo>
#include <limits>

DVFileSystemPredicate::DVFileSystemPredicate(const QString& label, quint64 type) : label_(label), type_(type) {}

DVFileSystemPredicate DVFileSystemPredicate::predicateWithLabel(const QString& label, quint64 type)
{
    return DVFileSystemPredicate(label, type);
}

bool DVFileSystemPredicate::matches(const QString& name) const
{
    // Qt finds an empty text at the start, at the end and inside every name, so without this test
    // an empty label would match everything. predicateWithDic drops such labels, but the
    // constructor and predicateWithLabel accept them.
    if (label_.isEmpty())
        return false;
    switch (type_) {
    case TypePrefix:
        return name.startsWith(label_, Qt::CaseSensitive);
    case TypeSuffix:
        return name.endsWith(label_, Qt::CaseSensitive);
    case TypeContains:
        return name.contains(label_, Qt::CaseSensitive);
    case TypeEqual:
        return name == label_;
    // Types above 3 land here, including the maximum value that predicateWithDic stores for an
    // unusable type.
    default:
        return false;
    }
}

DVFileSystemGuard::DVFileSystemGuard(const QString& path) : path_(path)
{
    const QFileInfo file(path);
    if (path.isEmpty() || !file.exists() || file.isDir())
        return;
    perser();
}

const DVFileSystemGuard& DVFileSystemGuard::defaultGuard()
{
    static const DVFileSystemGuard guard = [] {
        DVFileSystemGuard made(Paths::resourcePath(QStringLiteral("DVFileSystemGuard.plist")));
        if (!made.hasList())
            Log::write(QStringLiteral("ERROR: the file-name list %1 cannot be read: every name is synchronised")
                           .arg(made.path()));
        return made;
    }();
    return guard;
}

quint64 DVFileSystemGuard::analyseNameType(const QString& name) const
{
    // Forbidden rules go first, so they win when both lists match: with a forbidden prefix "~" and
    // a noSync suffix ".tmp", "~a.tmp" gives 1 and "a.tmp" gives 2.
    for (const DVFileSystemPredicate& rule : arrForbiddenPredicates_) {
        if (rule.matches(name))
            return DVFileNameTypeForbidden;
    }
    for (const DVFileSystemPredicate& rule : arrNoSyncPredicates_) {
        if (rule.matches(name))
            return DVFileNameTypeNoSync;
    }
    return DVFileNameTypeNormal;
}

QList<DVFileSystemPredicate> DVFileSystemGuard::predicatesWithArray(const QVariantList& rules)
{
    QList<DVFileSystemPredicate> predicates;
    for (const QVariant& rule : rules) {
        // An entry that is not a dictionary becomes an empty map, has no label and is dropped; the
        // rules around it keep their order.
        if (const auto predicate = predicateWithDic(rule.toMap()))
            predicates << *predicate;
    }
    return predicates;
}

std::optional<DVFileSystemPredicate> DVFileSystemGuard::predicateWithDic(const QVariantMap& rule)
{
    const QVariant label = rule.value(DVFileSystemGuardKeyPredicateLabel);
    // The stored type is tested because toString would also turn a number such as 12 into a usable
    // label.
    if (label.typeId() != QMetaType::QString || label.toString().isEmpty())
        return std::nullopt;
    quint64 type = DVFileSystemPredicate::TypePrefix;
    if (rule.contains(DVFileSystemGuardKeyPredicateType)) {
        // Only a whole non-negative number names a type; anything else gets a type that never matches.
        const QVariant value = rule.value(DVFileSystemGuardKeyPredicateType);
        bool ok = false;
        const qint64 number = value.toLongLong(&ok);
        // toLongLong also converts texts, booleans and fractions, so the stored type has to be
        // checked as well: 2 stays 2, while "2", true, 2.5 and -1 all end as the maximum value.
        const bool isNumber = value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int
                              || value.typeId() == QMetaType::ULongLong;
        type = (isNumber && ok && number >= 0) ? quint64(number) : std::numeric_limits<quint64>::max();
    }
    return DVFileSystemPredicate(label.toString(), type);
}

void DVFileSystemGuard::perser()
{
    const std::optional<QVariantMap> root = PropertyList::readDictionary(path_);
    if (!root)
        return;
    // Set once the root is a dictionary, so a file with neither array still counts as a list, one
    // without rules.
    hasList_ = true;
    // A list that is missing, or is not an array, gives no rules.
    auto rules = [&](const QString& key) {
        const QVariant value = root->value(key);
        return value.typeId() == QMetaType::QVariantList ? predicatesWithArray(value.toList())
                                                         : QList<DVFileSystemPredicate>();
    };
    arrNoSyncPredicates_ = rules(DVFileSystemGuardKeyNoSync);
    arrForbiddenPredicates_ = rules(DVFileSystemGuardKeyForbidden);
}
