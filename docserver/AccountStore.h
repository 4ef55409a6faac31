#pragma once
// The accounts of the server: made from the seed file (or by tests), with their salted password hashes
// and the counters that lock an account after repeated failed sign-ins.
#include "docserver/Account.h"
#include "docserver/PasswordHash.h"

#include <optional>

class Database;

class AccountStore {
public:
    explicit AccountStore(Database& database) : database_(database) {}

    // Adds an account when none of that sign-in name exists; answers the account (new or existing).
    Account ensureAccount(const Account& wanted);
    std::optional<Account> byUserId(const QString& userid) const;
    std::optional<Account> byAccountName(const QString& accountName) const;

    void setPassword(const QString& userid, const QByteArray& password);
    PasswordHash passwordHash(const QString& userid) const;

    void setAgreedTerms(const QString& userid, bool agreed);
    void setFrozen(const QString& userid, bool frozen);
    // Failed sign-ins: counts one more and locks the account until lockUntil when the count reaches the
    // threshold (0: never); a success clears both.
    void recordFailedSignIn(const QString& userid, int threshold, qint64 lockUntil);
    void clearFailedSignIns(const QString& userid);

private:
    std::optional<Account> fetch(const char* sql, const QString& key) const;

    Database& database_;
};
