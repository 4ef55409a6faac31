/*
 * Keeps tokens and tickets as rows keyed by a hash, and hashes what a client presents before
 * looking it up. A token can pass validate() many times and ends by time, revoke() or
 * revokeAllOf(), which leave its row in place. A ticket ends with its first redeemTicket(), which
 * deletes the row.
 */
#include "docserver/SessionStore.h"

#include "docserver/Database.h"
#include "docserver/Identifiers.h"

namespace {
constexpr qint64 ticketLifetimeSeconds = 300;
// The expiry is written back only when it would move by more than this, so a busy client does not
// cost a write per call.
constexpr qint64 expiryWriteSlackSeconds = 30;
} // namespace

QString SessionStore::issueToken(const QString& userid)
{
    const QString token = Identifiers::randomHex(32);
    const qint64 now = Identifiers::nowSeconds();
    database_.execute("INSERT INTO tokens (token_hash, userid, expires_at, created_at) VALUES (?, ?, ?, ?)",
                      {Identifiers::sha256Hex(token), userid, now + lifetime_, now});
    return token;
}

QString SessionStore::validate(const QString& userid, const QString& tokenid)
{
    if (userid.isEmpty() || tokenid.isEmpty())
        return {};
    auto guard = database_.lock();
    const QString key = Identifiers::sha256Hex(tokenid);
    Statement row = database_.query("SELECT userid, expires_at, revoked FROM tokens WHERE token_hash = ?", {key});
    if (!row.next())
        return {};
    const qint64 now = Identifiers::nowSeconds();
    // A wrong user, a revoked token and an expired one look the same to the caller. The token is
    // already dead in the very second that expires_at names.
    if (row.text(0) != userid || row.integer(2) != 0 || row.integer(1) <= now)
        return {};
    // With a lifetime of 3600, a token stored to expire at 4600 is left alone at 1020 (4620 - 4600
    // = 20) and rewritten at 1031 (31 > 30).
    if (now + lifetime_ - row.integer(1) > expiryWriteSlackSeconds)
        database_.execute("UPDATE tokens SET expires_at = ? WHERE token_hash = ?", {now + lifetime_, key});
    return key;
}

void SessionStore::revoke(const QString& tokenid)
{
    database_.execute("UPDATE tokens SET revoked = 1 WHERE token_hash = ?", {Identifiers::sha256Hex(tokenid)});
}

void SessionStore::revokeAllOf(const QString& userid)
{
    database_.execute("UPDATE tokens SET revoked = 1 WHERE userid = ?", {userid});
}

void SessionStore::expire(const QString& tokenid)
{
    // One second ago is enough to fail the "<= now" test in validate() at once.
    database_.execute("UPDATE tokens SET expires_at = ? WHERE token_hash = ?",
                      {Identifiers::nowSeconds() - 1, Identifiers::sha256Hex(tokenid)});
}

QString SessionStore::issueTicket(const QString& userid)
{
    const QString ticket = Identifiers::randomHex(24);
    database_.execute("INSERT INTO tickets (ticket_hash, userid, expires_at) VALUES (?, ?, ?)",
                      {Identifiers::sha256Hex(ticket), userid, Identifiers::nowSeconds() + ticketLifetimeSeconds});
    return ticket;
}

QString SessionStore::redeemTicket(const QString& ticket)
{
    if (ticket.isEmpty())
        return {};
    // Held until after the DELETE, so that two calls with the same ticket cannot both find the
    // row.
    auto guard = database_.lock();
    const QString key = Identifiers::sha256Hex(ticket);
    Statement row = database_.query("SELECT userid, expires_at FROM tickets WHERE ticket_hash = ?", {key});
    if (!row.next())
        return {};
    const QString userid = row.text(0);
    const bool expired = row.integer(1) <= Identifiers::nowSeconds();
    // An expired ticket is deleted as well; the user id was taken from the row before.
    database_.execute("DELETE FROM tickets WHERE ticket_hash = ?", {key});
    return expired ? QString() : userid;
}
