#pragma once
// Sessions: the tokens the sign-in hands out, and the one-time tickets of the outside identity service.
// Only the SHA-256 of a token or ticket is stored, so the database holds nothing a client could replay.
// A token expires after the lifetime of inactivity (every accepted call moves its expiry on), and can be
// revoked; tests expire and revoke tokens to see the session end for real.
#include <QString>
#include <optional>

class Database;

class SessionStore {
public:
    SessionStore(Database& database, qint64 lifetimeSeconds) : database_(database), lifetime_(lifetimeSeconds) {}

    qint64 lifetimeSeconds() const { return lifetime_; }

    // A new token for the user.
    QString issueToken(const QString& userid);
    // The session key (the token's hash) when the token is the user's, not revoked and not expired; its
    // expiry moves on. Empty otherwise.
    QString validate(const QString& userid, const QString& tokenid);
    void revoke(const QString& tokenid);
    void revokeAllOf(const QString& userid);
    // Makes the token count as expired from now on (tests).
    void expire(const QString& tokenid);

    // A one-time ticket of the outside identity service for the user, valid for a few minutes.
    QString issueTicket(const QString& userid);
    // The user id the ticket was issued for, consuming it; empty when unknown, used or expired.
    QString redeemTicket(const QString& ticket);

private:
    Database& database_;
    qint64 lifetime_;
};
