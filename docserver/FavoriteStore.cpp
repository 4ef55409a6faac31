/*
 * Keeps favourites as rows of user and document.
 */
#include "docserver/FavoriteStore.h"

#include "docserver/Database.h"

void FavoriteStore::add(const QString& userid, const QString& docid)
{
    // A row that would break a uniqueness rule is dropped silently instead of failing.
    database_.execute("INSERT OR IGNORE INTO favorites (userid, docid) VALUES (?, ?)", {userid, docid});
}

void FavoriteStore::remove(const QString& userid, const QString& docid)
{
    database_.execute("DELETE FROM favorites WHERE userid = ? AND docid = ?", {userid, docid});
}

bool FavoriteStore::isFavorite(const QString& userid, const QString& docid) const
{
    // Held until the row has been stepped, not just until the query is made.
    auto guard = database_.lock();
    Statement row = database_.query("SELECT 1 FROM favorites WHERE userid = ? AND docid = ?", {userid, docid});
    return row.next();
}
