/*
 * Keeps external links as rows of the links table and treats a row whose end time has passed as
 * absent. Both lookups share find, and open uses one of them to decide whether a token lives on.
 */
#include "docserver/LinkStore.h"

#include "docserver/Database.h"
#include "docserver/Identifiers.h"

// The SQL must select docid, userid, token, endtime in that order and bind the key before the
// current time.
std::optional<ExternalLink> LinkStore::find(const char* sql, const QString& key) const
{
    auto guard = database_.lock();
    Statement row = database_.query(sql, {key, Identifiers::nowMicroseconds()});
    if (!row.next())
        return std::nullopt;
    return ExternalLink{row.text(0), row.text(1), row.text(2), row.integer(3)};
}

std::optional<ExternalLink> LinkStore::forDocument(const QString& docid) const
{
    return find("SELECT docid, userid, token, endtime FROM links WHERE docid = ? AND endtime > ?", docid);
}

std::optional<ExternalLink> LinkStore::forToken(const QString& token) const
{
    return find("SELECT docid, userid, token, endtime FROM links WHERE token = ? AND endtime > ?", token);
}

ExternalLink LinkStore::open(const QString& docid, const QString& userid, qint64 endtime)
{
    // The lookup and the write share one transaction, so the token kept is the one the row holds
    // when it is replaced.
    Database::Transaction transaction(database_);
    ExternalLink link{docid, userid, Identifiers::randomHex(16), endtime};
    if (const auto existing = forDocument(docid))
        link.token = existing->token;
    // An ended link is replaced by a new token: whoever had the old one keeps nothing.
    database_.execute("INSERT OR REPLACE INTO links (docid, userid, token, endtime) VALUES (?, ?, ?, ?)",
                      {docid, userid, link.token, endtime});
    transaction.commit();
    return link;
}

void LinkStore::close(const QString& docid)
{
    database_.execute("DELETE FROM links WHERE docid = ?", {docid});
}
