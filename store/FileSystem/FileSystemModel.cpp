/*
 * Keeps the store's schema as two lists in memory, tables and entities, and answers lookups, type
 * conversions and schema generation from them. An entity name leads to its entry in entities_,
 * that entry names a table, and the table's columns give the CREATE statements. Entities and
 * tables are found by scanning the short lists, columns through a hash from name to position. The
 * constructor fills everything and the other methods only read, so pointers handed out stay valid
 * as long as the shared model lives.
 */
#include "store/FileSystem/FileSystemModel.h"

#include "store/FileSystem/DVCategory.h"
#include "store/FileSystem/DVDirectUpload.h"
#include "store/FileSystem/DVDirectory.h"
#include "store/FileSystem/DVFile.h"
#include "store/FileSystem/DVFileCache.h"
#include "store/FileSystem/DVFileUpload.h"
#include "store/FileSystem/DVItem.h"
#include "store/FileSystem/DVLog.h"
#include "store/FileSystem/DVRoot.h"

namespace {

DVColumnDescription text(const QString& name) { return {name, DVAttributeType::Text, {}}; }
DVColumnDescription integer(const QString& name) { return {name, DVAttributeType::Integer, {}}; }
DVColumnDescription boolean(const QString& name) { return {name, DVAttributeType::Boolean, {}}; }
// The type is Integer because the column holds a key. The table name in the third member makes
// schemaStatements() declare a nullable foreign key instead of a plain integer.
DVColumnDescription toOne(const QString& name, const QString& table) { return {name, DVAttributeType::Integer, table}; }

// Nothing inside the name is escaped, so a table or column name must not contain a double quote.
QString quoted(const QString& identifier) { return QLatin1Char('"') + identifier + QLatin1Char('"'); }

} // namespace

// The pointer leads into `columns` and lasts only while that list is left unchanged.
const DVColumnDescription* DVTableDescription::column(const QString& name) const
{
    const int number = columnNumber(name);
    return number >= 0 ? &columns.at(number) : nullptr;
}

FileSystemModel::FileSystemModel()
{
    // DVItem carries the columns of all its item classes together, so a row also has columns its
    // own class does not use; they stay NULL or 0. A change to these lists changes the CREATE
    // statements, but modelVersion changes only by hand. The index on parent and nameKey also
    // serves searches by parent alone, as parent comes first.
    tables_ = {
        {QStringLiteral("DVItem"),
         {text(QStringLiteral("entity")),   text(QStringLiteral("name")),
          // The name folded for case-insensitive lookups (see DVItemName::nameKey).
          text(QStringLiteral("nameKey")),  text(QStringLiteral("flag")),
          text(QStringLiteral("identifier")), text(QStringLiteral("rev")),
          text(QStringLiteral("otag")),     text(QStringLiteral("docname")),
          integer(QStringLiteral("size")),  boolean(QStringLiteral("isDir")),
          integer(QStringLiteral("attrbute")), integer(QStringLiteral("clientTime")),
          integer(QStringLiteral("modifiedTime")), integer(QStringLiteral("syncState")),
          text(QStringLiteral("path")),     text(QStringLiteral("backupPath")),
          boolean(QStringLiteral("selected")), boolean(QStringLiteral("temp")),
          boolean(QStringLiteral("timeStamp")),
          text(QStringLiteral("accountID")),                                  // DVRoot
          integer(QStringLiteral("docType")), text(QStringLiteral("typename")), // DVCategory
          toOne(QStringLiteral("parent"), QStringLiteral("DVItem"))},
         {{QStringLiteral("parent"), QStringLiteral("nameKey")},
          {QStringLiteral("backupPath")},
          {QStringLiteral("name")},
          {QStringLiteral("entity"), QStringLiteral("accountID")}}},
        {QStringLiteral("DVFileCache"),
         {text(QStringLiteral("bitmap")), integer(QStringLiteral("blockNumber")), text(QStringLiteral("cRev")),
          integer(QStringLiteral("truncateStatus")), toOne(QStringLiteral("dvItem"), QStringLiteral("DVItem"))},
         {{QStringLiteral("dvItem")}}},
        {QStringLiteral("DVFileUpload"),
         {integer(QStringLiteral("status")), boolean(QStringLiteral("needUpload")),
          text(QStringLiteral("identifier")), text(QStringLiteral("parentDocID")),
          text(QStringLiteral("docName")), text(QStringLiteral("rev")), integer(QStringLiteral("size")),
          integer(QStringLiteral("attrbute")), text(QStringLiteral("backupPath")),
          text(QStringLiteral("uploadid")), integer(QStringLiteral("uploadPartIndex")),
          integer(QStringLiteral("totalPartIndex")), text(QStringLiteral("partsMessageDic")),
          toOne(QStringLiteral("dvItem"), QStringLiteral("DVItem"))},
         {{QStringLiteral("dvItem")}, {QStringLiteral("status")}}},
        {QStringLiteral("DVDirectUpload"),
         {text(QStringLiteral("backupPath")), text(QStringLiteral("parentIdentifier")),
          integer(QStringLiteral("size")), integer(QStringLiteral("status")), text(QStringLiteral("suggestName")),
          boolean(QStringLiteral("cover")), text(QStringLiteral("identifier")), text(QStringLiteral("rev")),
          text(QStringLiteral("uploadid")), integer(QStringLiteral("uploadPartIndex")),
          integer(QStringLiteral("totalPartIndex")), text(QStringLiteral("partMessageDic"))},
         {{QStringLiteral("status")}}},
        {QStringLiteral("DVLog"),
         {text(QStringLiteral("path")), text(QStringLiteral("fileName")), text(QStringLiteral("fileExtension")),
          integer(QStringLiteral("size")), boolean(QStringLiteral("isDir")), integer(QStringLiteral("opType")),
          text(QStringLiteral("timeSamp")), text(QStringLiteral("error"))},
         {}},
    };
    // Each item class repeats the table name because tableOfEntity() reads it from the entity
    // itself and does not ask the superentity. A new class needs an entry here and a branch in
    // instantiate().
    entities_ = {
        {QStringLiteral("DVItem"), {}, QStringLiteral("DVItem")},
        {QStringLiteral("DVRoot"), QStringLiteral("DVItem"), QStringLiteral("DVItem")},
        {QStringLiteral("DVCategory"), QStringLiteral("DVItem"), QStringLiteral("DVItem")},
        {QStringLiteral("DVDirectory"), QStringLiteral("DVItem"), QStringLiteral("DVItem")},
        {QStringLiteral("DVFile"), QStringLiteral("DVItem"), QStringLiteral("DVItem")},
        {QStringLiteral("DVFileCache"), {}, QStringLiteral("DVFileCache")},
        {QStringLiteral("DVFileUpload"), {}, QStringLiteral("DVFileUpload")},
        {QStringLiteral("DVDirectUpload"), {}, QStringLiteral("DVDirectUpload")},
        {QStringLiteral("DVLog"), {}, QStringLiteral("DVLog")},
    };
    // The loop takes a reference because the hash must land in the stored table, not in a copy. In
    // DVItem "entity" becomes 0, "name" 1 and "nameKey" 2. The key column "id" is not listed, so
    // its number is -1.
    for (DVTableDescription& table : tables_) {
        for (int number = 0; number < table.columns.size(); ++number)
            table.numberByName.insert(table.columns.at(number).name, number);
    }
}

const FileSystemModel& FileSystemModel::shared()
{
    // C++ builds a local static once, on the first call, and makes other threads wait until it is
    // ready.
    static const FileSystemModel model;
    return model;
}

const DVEntityDescription* FileSystemModel::entity(const QString& name) const
{
    for (const DVEntityDescription& e : entities_) {
        if (e.name == name)
            return &e;
    }
    return nullptr;
}

const DVTableDescription* FileSystemModel::table(const QString& name) const
{
    for (const DVTableDescription& t : tables_) {
        if (t.name == name)
            return &t;
    }
    return nullptr;
}

// Takes two steps: "DVRoot" gives the table name "DVItem", which gives the description. An unknown
// entity ends in nullptr.
const DVTableDescription* FileSystemModel::tableOfEntity(const QString& entityName) const
{
    const DVEntityDescription* e = entity(entityName);
    return e ? table(e->table) : nullptr;
}

// An unknown entity gives an empty list, a known one at least itself. "DVItem" with subentities
// gives DVItem, DVRoot, DVCategory, DVDirectory and DVFile, in the order of entities_.
QStringList FileSystemModel::entityNames(const QString& entityName, bool includesSubentities) const
{
    QStringList names;
    if (!entity(entityName))
        return names;
    names << entityName;
    if (includesSubentities) {
        for (const DVEntityDescription& e : entities_) {
            // An entity counts as its own kind, so without the name test it would be listed twice.
            if (e.name != entityName && isKindOfEntity(e.name, entityName))
                names << e.name;
        }
    }
    return names;
}

bool FileSystemModel::isKindOfEntity(const QString& entityName, const QString& ancestor) const
{
    // Climbs from the entity through its superentities. For "DVFile" and "DVItem" the second round
    // matches. A root entity has an empty superentity, which entity() does not find, and that ends
    // the loop; the chain must therefore never form a circle.
    for (const DVEntityDescription* e = entity(entityName); e; e = entity(e->superentity)) {
        if (e->name == ancestor)
            return true;
    }
    return false;
}

// The answer depends only on a column named "entity" being present, so no other table may use that
// name for something else.
bool FileSystemModel::tableHasEntityColumn(const QString& tableName) const
{
    const DVTableDescription* t = table(tableName);
    return t && t->column(QStringLiteral("entity"));
}

QVariant FileSystemModel::normalised(DVAttributeType type, const QVariant& value)
{
    switch (type) {
    // Empty text that is not null passes this test and stays an empty string, distinct from NULL.
    case DVAttributeType::Text:
        // A null QString is no text (Qt 6 does not count a variant holding one as null): stored as NULL.
        if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isNull()))
            return QVariant();
        return QVariant(value.toString());
    case DVAttributeType::Integer:
        // A null value, or text that is not a number, becomes 0. Only the type is known here, so
        // this holds for relationship columns too.
        return QVariant(qint64(value.toLongLong()));
    case DVAttributeType::Boolean:
        // SQLite has no boolean type and returns such columns as integers, so any number but 0
        // counts as true. Text is read as a number as well: "1" is true, but "true" gives 0 and so
        // false.
        return QVariant(value.typeId() == QMetaType::Bool ? value.toBool() : value.toLongLong() != 0);
    }
    return value;
}

// These values match the column defaults in schemaStatements() for plain columns, and the two must
// change together. A relationship column differs: the schema leaves it NULL, while Integer gives 0
// here.
QVariant FileSystemModel::defaultValue(DVAttributeType type)
{
    switch (type) {
    case DVAttributeType::Text:
        return QVariant();
    case DVAttributeType::Integer:
        return QVariant(qint64(0));
    case DVAttributeType::Boolean:
        return QVariant(false);
    }
    return {};
}

// Each table comes before its own indexes, since an index can only be created on an existing
// table. The statements have no IF NOT EXISTS, so they fail on a store that already has the
// tables.
QStringList FileSystemModel::schemaStatements() const
{
    QStringList statements;
    for (const DVTableDescription& t : tables_) {
        QStringList columns{QStringLiteral("\"id\" INTEGER PRIMARY KEY")};
        for (const DVColumnDescription& c : t.columns) {
            QString definition = quoted(c.name);
            // The reference is tested first because a relationship also has the type Integer and
            // would otherwise become NOT NULL with default 0, which points at no row. NULL lets an
            // item have no parent. SQLite carries out the cascade only on connections where
            // foreign keys are switched on.
            if (!c.references.isEmpty())
                definition += QStringLiteral(" INTEGER REFERENCES %1(\"id\") ON DELETE CASCADE").arg(quoted(c.references));
            else if (c.type == DVAttributeType::Text)
                definition += QStringLiteral(" TEXT");
            else
                definition += QStringLiteral(" INTEGER NOT NULL DEFAULT 0");
            columns << definition;
        }
        statements << QStringLiteral("CREATE TABLE %1 (%2)").arg(quoted(t.name), columns.join(QStringLiteral(", ")));
        for (const QStringList& index : t.indexes) {
            QStringList quotedColumns;
            for (const QString& c : index)
                quotedColumns << quoted(c);
            // Gives, for example, CREATE INDEX "DVItem_parent_nameKey" ON "DVItem" ("parent",
            // "nameKey"). Index names are shared across the whole database, so the table name in
            // front keeps the two dvItem indexes apart.
            statements << QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                              .arg(quoted(t.name + QLatin1Char('_') + index.join(QLatin1Char('_'))), quoted(t.name),
                                   quotedColumns.join(QStringLiteral(", ")));
        }
    }
    return statements;
}

// The names are compared here one by one, independently of entities_, so an entity listed there
// without a branch here also gives nullptr.
std::shared_ptr<DVManagedObject> FileSystemModel::instantiate(const QString& entityName) const
{
    if (entityName == QLatin1String("DVItem"))
        return std::make_shared<DVItem>();
    if (entityName == QLatin1String("DVRoot"))
        return std::make_shared<DVRoot>();
    if (entityName == QLatin1String("DVCategory"))
        return std::make_shared<DVCategory>();
    if (entityName == QLatin1String("DVDirectory"))
        return std::make_shared<DVDirectory>();
    if (entityName == QLatin1String("DVFile"))
        return std::make_shared<DVFile>();
    if (entityName == QLatin1String("DVFileCache"))
        return std::make_shared<DVFileCache>();
    if (entityName == QLatin1String("DVFileUpload"))
        return std::make_shared<DVFileUpload>();
    if (entityName == QLatin1String("DVDirectUpload"))
        return std::make_shared<DVDirectUpload>();
    if (entityName == QLatin1String("DVLog"))
        return std::make_shared<DVLog>();
    return nullptr;
}
