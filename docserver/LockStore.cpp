/*
 * Keeps one lock row per document and judges expiry when a row is read or refreshed, so a stale
 * row may stay in the table until take overwrites it or release deletes it.
 */
#include "docserver/LockStore.h"

#include "docserver/Database.h"

#include <QDateTime>

namespace {
qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}
} // namespace

std::optional<DocumentLock> LockStore::lockOf(const QString& docid) const
{
    auto guard = database_.lock();
    Statement row = database_.query("SELECT userid, session, expires_at FROM locks WHERE docid = ? AND expires_at > ?",
                                    {docid, now()});
    if (!row.next())
        return std::nullopt;
    return DocumentLock{docid, row.text(0), row.text(1), row.integer(2)};
}

// Replaces the row whoever holds it, so a caller that must respect another user's lock asks lockOf
// first. With a lifetime of 60000 taken at 1000000, the lock expires at 1060000 and is already
// absent in that millisecond.
void LockStore::take(const QString& docid, const QString& userid, const QString& session)
{
    database_.execute("INSERT INTO locks (docid, userid, session, expires_at) VALUES (?, ?, ?, ?)"
                      " ON CONFLICT (docid) DO UPDATE SET userid = excluded.userid, session = excluded.session,"
                      " expires_at = excluded.expires_at",
                      {docid, userid, session, now() + lifetime_});
}

void LockStore::release(const QString& docid)
{
    database_.execute("DELETE FROM locks WHERE docid = ?", {docid});
}

bool LockStore::refresh(const QString& docid, const QString& userid)
{
    // The guard spans both calls: changes() tells of the latest statement, and another thread's
    // write in between would falsify the answer.
    auto guard = database_.lock();
    database_.execute("UPDATE locks SET expires_at = ? WHERE docid = ? AND userid = ? AND expires_at > ?",
                      {now() + lifetime_, docid, userid, now()});
    return database_.changes() > 0;
}

QList<DocumentLock> LockStore::locksAmong(const QStringList& docids) const
{
    QList<DocumentLock> out;
    for (const QString& id : docids) {
        if (auto lock = lockOf(id))
            out.append(*lock);
    }
    return out;
}
