#pragma once
// The model "FileSystem": which entities exist, the table each is stored in and the columns of every
// table. The item classes (DVItem, DVRoot, DVCategory, DVDirectory, DVFile) share the table "DVItem" and are
// told apart by its column "entity"; the records (DVFileCache, DVFileUpload, DVDirectUpload, DVLog) have a
// table each. A to-one relationship is a column holding the key of its destination; deleting the
// destination deletes the rows that point at it (a folder takes its subtree, an item its cache and upload
// records).
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class DVManagedObject;

enum class DVAttributeType { Text, Integer, Boolean };

struct DVColumnDescription {
    QString name;
    DVAttributeType type = DVAttributeType::Text;
    // For a to-one relationship: the table of its destination.
    QString references;
};

struct DVTableDescription {
    QString name;
    QList<DVColumnDescription> columns; // without the key column "id"
    QList<QStringList> indexes;         // column lists
    // The number of each column in `columns` by its name, filled once with the model.
    QHash<QString, int> numberByName = {};

    const DVColumnDescription* column(const QString& name) const;
    // The column's number in `columns`, -1 when the table has none of that name.
    int columnNumber(const QString& name) const { return numberByName.value(name, -1); }
};

struct DVEntityDescription {
    QString name;
    QString superentity; // empty for a root entity
    QString table;
};

class FileSystemModel {
public:
    // The model's name and version, written into every store made with it. A store that carries another
    // name or version is of an unknown format.
    static inline const QString modelName = QStringLiteral("FileSystem");
    static constexpr int modelVersion = 1;

    static const FileSystemModel& shared();

    const DVEntityDescription* entity(const QString& name) const;
    const DVTableDescription* table(const QString& name) const;
    const DVTableDescription* tableOfEntity(const QString& entity) const;
    // The entity and, with includesSubentities, every entity below it.
    QStringList entityNames(const QString& entity, bool includesSubentities) const;
    bool isKindOfEntity(const QString& entity, const QString& ancestor) const;
    // The tables that store more than one entity keep its name in this column.
    bool tableHasEntityColumn(const QString& table) const;

    // The value as the store keeps it in memory: a QString (or null) for text, qint64 for integers, bool
    // for booleans; an unset integer or boolean reads as 0 / NO.
    static QVariant normalised(DVAttributeType type, const QVariant& value);
    static QVariant defaultValue(DVAttributeType type);

    // CREATE statements of every table and index.
    QStringList schemaStatements() const;

    // A new, empty object of the entity's class; nullptr for an unknown entity.
    std::shared_ptr<DVManagedObject> instantiate(const QString& entity) const;

private:
    FileSystemModel();
    QList<DVTableDescription> tables_;
    QList<DVEntityDescription> entities_;
};
