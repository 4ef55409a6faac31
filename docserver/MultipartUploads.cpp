/*
 * Keeps running multi-part uploads and their parts in two tables, linked by the upload id. A row
 * is added when an upload begins, each requested part gets a row with its own object key, and the
 * arrival of the bytes fills in that row's length and tag. Ending an upload only sets a flag,
 * while its part rows are removed separately. These methods change rows and never touch stored
 * objects, so removing objects is up to the callers.
 */
#include "docserver/MultipartUploads.h"

#include "docserver/Database.h"
#include "docserver/Identifiers.h"

#include <QVariantList>

// The other methods call this before they use the tables, so no separate setup step is needed;
// once the tables exist it changes nothing.
bool MultipartUploads::ensureTables()
{
    return database_.execute("CREATE TABLE IF NOT EXISTS multipart_uploads ("
                             " uploadid TEXT PRIMARY KEY, object TEXT NOT NULL, docid TEXT NOT NULL,"
                             " parent TEXT NOT NULL DEFAULT '', name TEXT NOT NULL DEFAULT '',"
                             " ondup INTEGER NOT NULL DEFAULT 1, rev TEXT NOT NULL, length INTEGER NOT NULL,"
                             " userid TEXT NOT NULL, created_at INTEGER NOT NULL, ended INTEGER NOT NULL DEFAULT 0)")
        && database_.execute("CREATE TABLE IF NOT EXISTS upload_parts ("
                             " uploadid TEXT NOT NULL, number INTEGER NOT NULL, object TEXT NOT NULL UNIQUE,"
                             " length INTEGER NOT NULL DEFAULT -1, etag TEXT NOT NULL DEFAULT '',"
                             " PRIMARY KEY (uploadid, number))");
}

bool MultipartUploads::add(const MultipartUpload& m)
{
    auto guard = database_.lock();
    if (!ensureTables())
        return false;
    // With a lifetime of 100 seconds and a clock of 1000, oldest is 900: an upload created at 899
    // goes, one created at 900 stays.
    const qint64 oldest = Identifiers::nowSeconds() - PendingUploads::lifetimeSeconds;
    // Parts go first because the subselect finds them through their uploads; in the other order
    // their rows would be left behind with no upload to lead to them.
    database_.execute("DELETE FROM upload_parts WHERE uploadid IN (SELECT uploadid FROM multipart_uploads WHERE created_at < ?)",
                      {oldest});
    database_.execute("DELETE FROM multipart_uploads WHERE created_at < ?", {oldest});
    const PendingUpload& u = m.upload;
    return database_.execute("INSERT INTO multipart_uploads (uploadid, object, docid, parent, name, ondup, rev, length,"
                             " userid, created_at, ended) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                             {m.uploadid, u.object, u.docid, u.parent, u.name, u.ondup, u.rev, u.length, u.userid,
                              u.createdAt, m.ended ? 1 : 0});
}

std::optional<MultipartUpload> MultipartUploads::fetch(const char* where, const QVariantList& values)
{
    auto guard = database_.lock();
    if (!ensureTables())
        return std::nullopt;
    // The condition is pasted into the SQL text, so it must be a fixed string from this class;
    // outside values go through the placeholders. The column order must match the indexes read
    // below. Object and docid with rev are not unique in the table, hence the newest row is taken.
    const QByteArray sql = QByteArray("SELECT uploadid, object, docid, parent, name, ondup, rev, length, userid, created_at,"
                                      " ended FROM multipart_uploads WHERE ")
        + where + " ORDER BY created_at DESC LIMIT 1";
    Statement row = database_.query(sql.constData(), values);
    if (!row.next())
        return std::nullopt;
    MultipartUpload m;
    m.uploadid = row.text(0);
    m.upload.object = row.text(1);
    m.upload.docid = row.text(2);
    m.upload.parent = row.text(3);
    m.upload.name = row.text(4);
    m.upload.ondup = int(row.integer(5));
    m.upload.rev = row.text(6);
    m.upload.length = row.integer(7);
    m.upload.userid = row.text(8);
    m.upload.createdAt = row.integer(9);
    m.ended = row.integer(10) != 0;
    // Old rows are deleted only when another upload is added, so an expired one can still be found
    // here and must be treated as unknown.
    if (m.upload.createdAt < Identifiers::nowSeconds() - PendingUploads::lifetimeSeconds)
        return std::nullopt;
    return m;
}

std::optional<MultipartUpload> MultipartUploads::byUploadId(const QString& uploadid)
{
    return fetch("uploadid = ?", {uploadid});
}

std::optional<MultipartUpload> MultipartUploads::byObject(const QString& object)
{
    return fetch("object = ?", {object});
}

std::optional<MultipartUpload> MultipartUploads::byDocument(const QString& docid, const QString& rev)
{
    return fetch("docid = ? AND rev = ?", {docid, rev});
}

// The row stays, so that later lookups still find the upload and see that it has ended.
void MultipartUploads::markEnded(const QString& uploadid)
{
    auto guard = database_.lock();
    if (ensureTables())
        database_.execute("UPDATE multipart_uploads SET ended = 1 WHERE uploadid = ?", {uploadid});
}

std::optional<UploadPart> MultipartUploads::newPart(const QString& uploadid, int number, QString* replaced)
{
    auto guard = database_.lock();
    if (!ensureTables())
        return std::nullopt;
    replaced->clear();
    Statement before = database_.query("SELECT object FROM upload_parts WHERE uploadid = ? AND number = ?", {uploadid, number});
    if (before.next())
        *replaced = before.text(0);
    UploadPart part{uploadid, number, Identifiers::randomHex(16), -1, {}};
    // A repeated number replaces the whole row, so length and etag fall back to -1 and empty. If
    // part 2 had arrived and is asked for again, it counts as not arrived until the new object is
    // filled. On failure *replaced may already be set, but the old row still names that object, so
    // the caller must not remove it.
    if (!database_.execute("INSERT OR REPLACE INTO upload_parts (uploadid, number, object) VALUES (?, ?, ?)",
                           {uploadid, number, part.object}))
        return std::nullopt;
    return part;
}

std::optional<UploadPart> MultipartUploads::partByObject(const QString& object)
{
    auto guard = database_.lock();
    if (!ensureTables())
        return std::nullopt;
    Statement row = database_.query("SELECT uploadid, number, object, length, etag FROM upload_parts WHERE object = ?", {object});
    if (!row.next())
        return std::nullopt;
    return UploadPart{row.text(0), int(row.integer(1)), row.text(2), row.integer(3), row.text(4)};
}

// Matches by object key, so a late arrival for an object that newPart has replaced changes no row.
bool MultipartUploads::recordArrival(const QString& object, qint64 length, const QString& etag)
{
    auto guard = database_.lock();
    return ensureTables()
        && database_.execute("UPDATE upload_parts SET length = ?, etag = ? WHERE object = ?", {length, etag, object});
}

QList<UploadPart> MultipartUploads::parts(const QString& uploadid)
{
    auto guard = database_.lock();
    QList<UploadPart> found;
    if (!ensureTables())
        return found;
    // Parts that were handed out but have not arrived are listed too, with length -1. The order by
    // number is the order for joining.
    Statement row = database_.query(
        "SELECT uploadid, number, object, length, etag FROM upload_parts WHERE uploadid = ? ORDER BY number", {uploadid});
    while (row.next())
        found.append({row.text(0), int(row.integer(1)), row.text(2), row.integer(3), row.text(4)});
    return found;
}

// The part rows hold the object keys, so a caller that wants to delete the objects has to read
// parts() before this.
void MultipartUploads::removeParts(const QString& uploadid)
{
    auto guard = database_.lock();
    if (ensureTables())
        database_.execute("DELETE FROM upload_parts WHERE uploadid = ?", {uploadid});
}
