#pragma once
// The file-name guard: classes a name (the last path component) as synchronised, forbidden or kept local
// without synchronisation, by rules read from the resource "DVFileSystemGuard.plist". The list's root
// dictionary holds two arrays of rules, "forbidden" and "noSync"; a rule is a dictionary with a "label"
// (the text to match) and a "type" (0 prefix, 1 suffix, 2 contained anywhere, 3 the whole name; missing
// means 0). Every comparison is case-sensitive. A rule without a label (or with an empty one) is dropped;
// a rule of any other type stays and never matches.
//
// The rules never change once read; a guard is only read, from any thread, without a lock.
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

inline const QString DVFileSystemGuardKeyForbidden = QStringLiteral("forbidden");
inline const QString DVFileSystemGuardKeyNoSync = QStringLiteral("noSync");
inline const QString DVFileSystemGuardKeyPredicateLabel = QStringLiteral("label");
inline const QString DVFileSystemGuardKeyPredicateType = QStringLiteral("type");

// Results of analyseNameType().
inline constexpr quint64 DVFileNameTypeNormal = 0;
inline constexpr quint64 DVFileNameTypeForbidden = 1;
inline constexpr quint64 DVFileNameTypeNoSync = 2;

// One rule.
class DVFileSystemPredicate {
public:
    enum : quint64 { TypePrefix = 0, TypeSuffix = 1, TypeContains = 2, TypeEqual = 3 };

    DVFileSystemPredicate(const QString& label, quint64 type);
    static DVFileSystemPredicate predicateWithLabel(const QString& label, quint64 type);

    QString label() const { return label_; }
    quint64 type() const { return type_; }
    bool matches(const QString& name) const;

private:
    QString label_;
    quint64 type_;
};

class DVFileSystemGuard {
public:
    // Reads the rules of the list at the path. When no file is there (or it is not a list) the guard has
    // no rules and every name is normal; hasList() tells.
    explicit DVFileSystemGuard(const QString& path);

    // The guard of the process on the installed list, made on the first call (safe from any thread).
    // A missing list is logged once and leaves this guard without rules.
    static const DVFileSystemGuard& defaultGuard();

    QString path() const { return path_; }
    bool hasList() const { return hasList_; }

    // 1 when a "forbidden" rule matches, else 2 when a "noSync" rule matches, else 0.
    quint64 analyseNameType(const QString& name) const;

    static QList<DVFileSystemPredicate> predicatesWithArray(const QVariantList& rules);
    // The rule of a dictionary; nullopt when its label is missing, empty or not a text.
    static std::optional<DVFileSystemPredicate> predicateWithDic(const QVariantMap& rule);

    QList<DVFileSystemPredicate> forbiddenLabels() const { return arrForbiddenPredicates_; }
    QList<DVFileSystemPredicate> noSyncLabels() const { return arrNoSyncPredicates_; }

private:
    void perser();

    QString path_;
    bool hasList_ = false;
    QList<DVFileSystemPredicate> arrForbiddenPredicates_;
    QList<DVFileSystemPredicate> arrNoSyncPredicates_;
};
