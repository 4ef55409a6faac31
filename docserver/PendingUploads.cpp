/*
 * Keeps begun uploads as rows of one database table, which is created on first use. Each public
 * operation holds the database lock from the table check to its last statement. Expired rows are
 * ignored when read and deleted by the next add().
 */
#include "docserver/PendingUploads.h"

#include "docserver/Database.h"
#include "docserver/Identifiers.h"

#include <QVariantList>

bool PendingUploads::ensureTable()
{
    // The object key is the primary key, so adding a second upload with the same key fails and
    // add() returns false.
    return database_.execute("CREATE TABLE IF NOT EXISTS pending_uploads ("
                             " object TEXT PRIMARY KEY, docid TEXT NOT NULL, parent TEXT NOT NULL DEFAULT '',"
                             " name TEXT NOT NULL DEFAULT '', ondup INTEGER NOT NULL DEFAULT 1, rev TEXT NOT NULL,"
                             " length INTEGER NOT NULL, userid TEXT NOT NULL, created_at INTEGER NOT NULL)");
}

bool PendingUploads::add(const PendingUpload& upload)
{
    auto guard = database_.lock();
    if (!ensureTable())
        return false;
    // Cleaning up is a side task whose result is not checked. At time 200000 the limit is 113600:
    // a row from 113599 goes, one from 113600 stays.
    database_.execute("DELETE FROM pending_uploads WHERE created_at < ?", {Identifiers::nowSeconds() - lifetimeSeconds});
    return database_.execute("INSERT INTO pending_uploads (object, docid, parent, name, ondup, rev, length, userid, created_at)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                             {upload.object, upload.docid, upload.parent, upload.name, upload.ondup, upload.rev,
                              upload.length, upload.userid, upload.createdAt});
}

// Columns are read by position, so each SELECT passed in must list the nine columns in exactly
// this order. No row, an expired row and a failed table check all give an empty optional.
std::optional<PendingUpload> PendingUploads::fetch(const char* sql, const QVariantList& values)
{
    auto guard = database_.lock();
    if (!ensureTable())
        return std::nullopt;
    Statement row = database_.query(sql, values);
    if (!row.next())
        return std::nullopt;
    PendingUpload upload;
    upload.object = row.text(0);
    upload.docid = row.text(1);
    upload.parent = row.text(2);
    upload.name = row.text(3);
    upload.ondup = int(row.integer(4));
    upload.rev = row.text(5);
    upload.length = row.integer(6);
    upload.userid = row.text(7);
    upload.createdAt = row.integer(8);
    // Old rows stay in the table until the next add(), so age is tested here too, with the same
    // limit.
    if (upload.createdAt < Identifiers::nowSeconds() - lifetimeSeconds)
        return std::nullopt;
    return upload;
}

std::optional<PendingUpload> PendingUploads::byObject(const QString& object)
{
    return fetch("SELECT object, docid, parent, name, ondup, rev, length, userid, created_at FROM pending_uploads"
                 " WHERE object = ?",
                 {object});
}

std::optional<PendingUpload> PendingUploads::byDocument(const QString& docid, const QString& rev)
{
    // Several uploads may share a docid and revision, as only the object key is unique; the most
    // recently begun one wins.
    return fetch("SELECT object, docid, parent, name, ondup, rev, length, userid, created_at FROM pending_uploads"
                 " WHERE docid = ? AND rev = ? ORDER BY created_at DESC LIMIT 1",
                 {docid, rev});
}

void PendingUploads::remove(const QString& object)
{
    auto guard = database_.lock();
    if (ensureTable())
        database_.execute("DELETE FROM pending_uploads WHERE object = ?", {object});
}
