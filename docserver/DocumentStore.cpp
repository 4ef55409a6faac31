/*
 * Keeps the tree of libraries, folders and files as rows of one table, linked by the parent's
 * docid, and does every lookup and change on it. Readers take the database lock and turn rows into
 * Document values, which are copies and do not follow later changes. Changes to the children of a
 * folder end by giving that folder a new revision. The larger changes run in a transaction and
 * return early, which rolls back, when a document they need is missing. Names, rights and locks of
 * other users are not checked here; that is up to the caller.
 */
#include "docserver/DocumentStore.h"

#include "docserver/Database.h"
#include "docserver/Identifiers.h"
#include "docserver/NameRules.h"

namespace {
// documentFromRow() reads these columns by position, so a change of order here needs the same
// change there. The space at the end lets callers append their WHERE clause directly.
const char* const documentColumns =
    "SELECT docid, parent, library, kind, name, doctype, rev, size, object, modified, client_mtime, creator"
    " FROM documents ";

Document documentFromRow(const Statement& row)
{
    Document d;
    d.docid = row.text(0);
    d.parent = row.text(1);
    d.library = row.text(2);
    d.kind = DocumentKind(row.integer(3));
    d.name = row.text(4);
    d.doctype = row.text(5);
    d.rev = row.text(6);
    d.size = row.integer(7);
    d.object = row.text(8);
    d.modified = row.integer(9);
    d.clientMtime = row.integer(10);
    d.creator = row.text(11);
    return d;
}

// Reads the statement to its end; the caller keeps the database lock until this returns.
QList<Document> collect(Statement&& rows)
{
    QList<Document> out;
    while (rows.next())
        out.append(documentFromRow(rows));
    return out;
}

// Every document below (and including) the given one.
const char* const subtreeQuery =
    "WITH RECURSIVE tree(id) AS (SELECT ? UNION ALL SELECT d.docid FROM documents d JOIN tree ON d.parent = tree.id)"
    " SELECT id FROM tree";
} // namespace

std::optional<Document> DocumentStore::find(const QString& docid) const
{
    auto guard = database_.lock();
    const QByteArray sql = QByteArray(documentColumns) + "WHERE docid = ?";
    Statement row = database_.query(sql.constData(), {docid});
    if (!row.next())
        return std::nullopt;
    return documentFromRow(row);
}

// Ordering by kind puts folders (2) before files (3), each group sorted by name. A file or an
// unknown docid gives an empty list.
QList<Document> DocumentStore::children(const QString& docid) const
{
    auto guard = database_.lock();
    const QByteArray sql = QByteArray(documentColumns) + "WHERE parent = ? ORDER BY kind, name";
    return collect(database_.query(sql.constData(), {docid}));
}

// Compares in code, because NameRules::sameName() decides what counts as the same name and SQL
// does not know that rule. It loads the whole folder for this, so its cost grows with the number
// of children. Should several match, the first in the order of children() wins, a folder before a
// file.
std::optional<Document> DocumentStore::childNamed(const QString& parent, const QString& name) const
{
    for (const Document& child : children(parent)) {
        if (NameRules::sameName(child.name, name))
            return child;
    }
    return std::nullopt;
}

QStringList DocumentStore::childNames(const QString& parent) const
{
    QStringList names;
    for (const Document& child : children(parent))
        names.append(child.name);
    return names;
}

QList<Document> DocumentStore::libraries() const
{
    auto guard = database_.lock();
    const QByteArray sql = QByteArray(documentColumns) + "WHERE kind = 1 ORDER BY doctype, name";
    return collect(database_.query(sql.constData()));
}

// The document type must match exactly, while the name goes through the same rule as in
// childNamed().
std::optional<Document> DocumentStore::libraryNamed(const QString& doctype, const QString& docname) const
{
    for (const Document& library : libraries()) {
        if (library.doctype == doctype && NameRules::sameName(library.name, docname))
            return library;
    }
    return std::nullopt;
}

// A library has no parent, so no folder is touched, and it is its own library: library is copied
// from docid, which must be set first. The name is not compared with existing ones; a caller that
// needs it unique looks it up first and holds the lock over both steps.
Document DocumentStore::createLibrary(const QString& doctype, const QString& docname, const QString& creator)
{
    Document d;
    d.docid = Identifiers::randomHex(16);
    d.library = d.docid;
    d.kind = DocumentKind::Library;
    d.name = docname;
    d.doctype = doctype;
    d.rev = Identifiers::randomHex(16);
    d.modified = d.clientMtime = Identifiers::nowMicroseconds();
    d.creator = creator;
    database_.execute("INSERT INTO documents (docid, parent, library, kind, name, doctype, rev, size, modified,"
                      " client_mtime, creator) VALUES (?, NULL, ?, 1, ?, ?, ?, -1, ?, ?, ?)",
                      {d.docid, d.library, d.name, d.doctype, d.rev, d.modified, d.clientMtime, d.creator});
    return d;
}

// Returns a Document whose isValid() is false when the parent does not exist. Only its existence
// is looked up, so the caller must make sure that it is a folder. The new folder takes over its
// parent's library.
Document DocumentStore::createDirectory(const QString& parent, const QString& name, const QString& creator)
{
    auto guard = database_.lock();
    const auto folder = find(parent);
    Document d;
    if (!folder)
        return d;
    d.docid = Identifiers::randomHex(16);
    d.parent = parent;
    d.library = folder->library;
    d.kind = DocumentKind::Directory;
    d.name = name;
    d.rev = Identifiers::randomHex(16);
    d.modified = d.clientMtime = Identifiers::nowMicroseconds();
    d.creator = creator;
    database_.execute("INSERT INTO documents (docid, parent, library, kind, name, rev, size, modified,"
                      " client_mtime, creator) VALUES (?, ?, ?, 2, ?, ?, -1, ?, ?, ?)",
                      {d.docid, d.parent, d.library, d.name, d.rev, d.modified, d.clientMtime, d.creator});
    touchFolder(parent);
    return d;
}

// Follows createDirectory(), including the invalid Document for a missing parent. The object key
// is stored as given, and several documents may carry the same one.
Document DocumentStore::createFile(const QString& parent, const QString& name, const QString& object, qint64 size,
                                   qint64 clientMtime, const QString& creator)
{
    auto guard = database_.lock();
    const auto folder = find(parent);
    Document d;
    if (!folder)
        return d;
    d.docid = Identifiers::randomHex(16);
    d.parent = parent;
    d.library = folder->library;
    d.kind = DocumentKind::File;
    d.name = name;
    d.rev = Identifiers::randomHex(16);
    d.size = size;
    d.object = object;
    d.modified = Identifiers::nowMicroseconds();
    // A client time of 0 or less means none was given, and the server's own time is used instead.
    d.clientMtime = clientMtime > 0 ? clientMtime : d.modified;
    d.creator = creator;
    database_.execute("INSERT INTO documents (docid, parent, library, kind, name, rev, size, object, modified,"
                      " client_mtime, creator) VALUES (?, ?, ?, 3, ?, ?, ?, ?, ?, ?, ?)",
                      {d.docid, d.parent, d.library, d.name, d.rev, d.size, d.object, d.modified, d.clientMtime,
                       d.creator});
    touchFolder(parent);
    return d;
}

// Marks a change in the list of children. Only this one folder gets a new revision, not the
// folders above it.
void DocumentStore::touchFolder(const QString& docid)
{
    database_.execute("UPDATE documents SET rev = ?, modified = ? WHERE docid = ?",
                      {Identifiers::randomHex(16), Identifiers::nowMicroseconds(), docid});
}

// Returns the key of the content that was replaced, so the caller can dispose of it; the result is
// empty when the docid is not a file. Whether another document still uses the old key is not
// looked up here, but docidOfObject() can tell.
QString DocumentStore::replaceContent(const QString& docid, const QString& object, qint64 size, qint64 clientMtime)
{
    Database::Transaction transaction(database_);
    const auto document = find(docid);
    if (!document || document->kind != DocumentKind::File)
        return {};
    const qint64 now = Identifiers::nowMicroseconds();
    database_.execute("UPDATE documents SET object = ?, size = ?, rev = ?, modified = ?, client_mtime = ? WHERE docid = ?",
                      {object, size, Identifiers::randomHex(16), now, clientMtime > 0 ? clientMtime : now, docid});
    touchFolder(document->parent);
    transaction.commit();
    // Read before the UPDATE, so this is still the old key.
    return document->object;
}

// The document keeps its revision, since its content stays the same; the parent gets a new one
// because its listing changed. A library has no parent to touch.
void DocumentStore::rename(const QString& docid, const QString& name)
{
    Database::Transaction transaction(database_);
    const auto document = find(docid);
    if (!document)
        return;
    database_.execute("UPDATE documents SET name = ?, modified = ? WHERE docid = ?",
                      {name, Identifiers::nowMicroseconds(), docid});
    if (!document->parent.isEmpty())
        touchFolder(document->parent);
    transaction.commit();
}

// Does nothing for a library or when either document is missing. The caller must rule out a
// destination inside the moved tree, as the parent links would then form a ring.
void DocumentStore::move(const QString& docid, const QString& destination)
{
    Database::Transaction transaction(database_);
    const auto document = find(docid);
    const auto target = find(destination);
    if (!document || !target || document->parent.isEmpty())
        return;
    database_.execute("UPDATE documents SET parent = ?, modified = ? WHERE docid = ?",
                      {destination, Identifiers::nowMicroseconds(), docid});
    // Each row stores its library, so a move to another one has to rewrite the whole tree.
    // subtree() includes the moved document itself: a folder with two files takes three updates.
    if (target->library != document->library) {
        for (const QString& id : subtree(docid))
            database_.execute("UPDATE documents SET library = ? WHERE docid = ?", {target->library, id});
    }
    // document was read before the change, so its parent is still the old folder; both listings
    // have changed.
    touchFolder(document->parent);
    touchFolder(destination);
    transaction.commit();
}

// Deletes the rows and returns the object keys that no document uses any more; removing the
// content itself is left to the caller.
QStringList DocumentStore::removeTree(const QString& docid)
{
    Database::Transaction transaction(database_);
    const auto document = find(docid);
    if (!document)
        return {};
    QStringList objects;
    for (const QString& id : subtree(docid)) {
        // The key has to be read before the row is deleted. The ids were collected in full
        // beforehand, so deleting a parent does not hide its children from the loop.
        if (const auto d = find(id); d && !d->object.isEmpty())
            objects.append(d->object);
        database_.execute("DELETE FROM documents WHERE docid = ?", {id});
        database_.execute("DELETE FROM locks WHERE docid = ?", {id});
        database_.execute("DELETE FROM favorites WHERE docid = ?", {id});
        database_.execute("DELETE FROM links WHERE docid = ?", {id});
        // Matches only when the id is that of a library.
        database_.execute("DELETE FROM members WHERE library = ?", {id});
    }
    if (!document->parent.isEmpty())
        touchFolder(document->parent);
    transaction.commit();
    // Content still referenced by another document (a copy) stays.
    QStringList unreferenced;
    for (const QString& object : objects) {
        // Counted after the deletions and still under the transaction's lock. If two files share a
        // key and one is removed, the count is 1 and the key is held back; if both were in the
        // tree, the count is 0 and the key is listed twice.
        Statement row = database_.query("SELECT COUNT(*) FROM documents WHERE object = ?", {object});
        if (row.next() && row.integer(0) == 0)
            unreferenced.append(object);
    }
    return unreferenced;
}

// The given id is part of the result even when no such document exists, because the query starts
// from the value and not from a row.
QStringList DocumentStore::subtree(const QString& docid) const
{
    auto guard = database_.lock();
    Statement rows = database_.query(subtreeQuery, {docid});
    QStringList ids;
    while (rows.next())
        ids.append(rows.text(0));
    return ids;
}

// Runs from the document itself up to its library. A missing parent ends the chain early, and the
// limit of 4096 levels ends the walk should parent links ever form a ring.
QList<Document> DocumentStore::ancestry(const QString& docid) const
{
    auto guard = database_.lock();
    QList<Document> chain;
    QString current = docid;
    while (!current.isEmpty() && chain.size() < 4096) {
        const auto d = find(current);
        if (!d)
            break;
        chain.append(*d);
        current = d->parent;
    }
    return chain;
}

// Empty unless the chain reaches a library. A file "a.txt" in the folder "plans" of the library
// "Team\North" gives "Team/North/plans/a.txt": the chain is walked backwards, and the levels in a
// library's name become levels of the path.
QString DocumentStore::namePath(const QString& docid) const
{
    const QList<Document> chain = ancestry(docid);
    if (chain.isEmpty() || chain.last().kind != DocumentKind::Library)
        return {};
    QStringList names;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        names.append(it->kind == DocumentKind::Library ? QString(it->name).replace(QLatin1Char('\\'), QLatin1Char('/'))
                                                       : it->name);
    return names.join(QLatin1Char('/'));
}

// Counts files only, as folders are stored with size -1: files of 100 and 250 bytes beside a
// folder give 350. COALESCE turns the NULL sum of a library without files into 0. Files sharing
// one object are counted separately.
qint64 DocumentStore::usedBytes(const QString& library) const
{
    auto guard = database_.lock();
    Statement row = database_.query("SELECT COALESCE(SUM(size), 0) FROM documents WHERE library = ? AND kind = 3",
                                    {library});
    return row.next() ? row.integer(0) : 0;
}

// When several documents share the object, one of them is returned without a defined choice; an
// empty string means that none uses it.
QString DocumentStore::docidOfObject(const QString& object) const
{
    auto guard = database_.lock();
    Statement row = database_.query("SELECT docid FROM documents WHERE object = ? LIMIT 1", {object});
    return row.next() ? row.text(0) : QString();
}
