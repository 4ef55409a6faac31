/*
 * Reads and writes the accounts table through the shared Database. Both account lookups go through
 * fetch, which puts a condition behind the fixed column list and turns the row into an Account.
 * Salt, hash and iterations never enter an Account; they pass through setPassword and passwordHash
 * alone. Methods that need several steps to belong together hold the database lock across them,
 * and the calls inside take it again.
 */
#include "docserver/AccountStore.h"

#include "docserver/Database.h"
#include "docserver/Identifiers.h"

namespace {
// accountFromRow reads these columns by position, from 0 for userid to 12 for pwd_control, so both
// must change together. The space at the end separates the condition that fetch appends.
const char* const accountColumns =
    "SELECT userid, account, name, mail, department, roles, usertype, frozen, agreed_terms, quota,"
    " failed_signins, locked_until, pwd_control FROM accounts ";

Account accountFromRow(const Statement& row)
{
    Account a;
    a.userid = row.text(0);
    a.account = row.text(1);
    a.name = row.text(2);
    a.mail = row.text(3);
    a.department = row.text(4);
    a.roles = row.text(5).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    a.usertype = int(row.integer(6));
    a.frozen = row.integer(7) != 0;
    a.agreedTerms = row.integer(8) != 0;
    a.quota = row.integer(9);
    a.failedSignIns = int(row.integer(10));
    a.lockedUntil = row.integer(11);
    a.passwordControlled = row.integer(12) != 0;
    return a;
}
} // namespace

// The condition becomes part of the SQL as it stands, so it must be a fixed text with one
// placeholder; the key is bound as a value.
std::optional<Account> AccountStore::fetch(const char* where, const QString& key) const
{
    auto guard = database_.lock();
    const QByteArray sql = QByteArray(accountColumns) + where;
    Statement row = database_.query(sql.constData(), {key});
    if (!row.next())
        return std::nullopt;
    return accountFromRow(row);
}

std::optional<Account> AccountStore::byUserId(const QString& userid) const
{
    return fetch("WHERE userid = ?", userid);
}

// The column is declared COLLATE NOCASE, so "Admin" and "admin" find the same account; only ASCII
// letters are folded.
std::optional<Account> AccountStore::byAccountName(const QString& accountName) const
{
    return fetch("WHERE account = ?", accountName);
}

Account AccountStore::ensureAccount(const Account& wanted)
{
    // Held over lookup and insert, so two threads cannot both find the name free. An existing
    // account is returned unchanged, and the other wanted fields are then ignored.
    auto guard = database_.lock();
    if (auto existing = byAccountName(wanted.account))
        return *existing;
    Account a = wanted;
    if (a.userid.isEmpty())
        a.userid = Identifiers::randomHex(16);
    if (a.name.isEmpty())
        a.name = a.account;
    // The password columns are not set here: the account has no hash until setPassword is called.
    database_.execute("INSERT INTO accounts (userid, account, name, mail, department, roles, usertype, frozen,"
                      " agreed_terms, quota, pwd_control) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                      {a.userid, a.account, a.name, a.mail, a.department, a.roles.join(QLatin1Char('\n')),
                       a.usertype, a.frozen ? 1 : 0, a.agreedTerms ? 1 : 0, a.quota, a.passwordControlled ? 1 : 0});
    return a;
}

void AccountStore::setPassword(const QString& userid, const QByteArray& password)
{
    // The hash is made before execute takes the lock, so other threads need not wait for it.
    // Storing it also lifts a lock on the account.
    const PasswordHash hash = PasswordHash::make(password);
    database_.execute("UPDATE accounts SET salt = ?, hash = ?, iterations = ?, failed_signins = 0,"
                      " locked_until = 0 WHERE userid = ?",
                      {hash.salt, hash.hash, hash.iterations, userid});
}

PasswordHash AccountStore::passwordHash(const QString& userid) const
{
    auto guard = database_.lock();
    Statement row = database_.query("SELECT salt, hash, iterations FROM accounts WHERE userid = ?", {userid});
    // An unknown userid leaves this at its defaults.
    PasswordHash hash;
    if (row.next()) {
        hash.salt = row.blob(0);
        hash.hash = row.blob(1);
        hash.iterations = int(row.integer(2));
    }
    return hash;
}

void AccountStore::setAgreedTerms(const QString& userid, bool agreed)
{
    database_.execute("UPDATE accounts SET agreed_terms = ? WHERE userid = ?", {agreed ? 1 : 0, userid});
}

void AccountStore::setFrozen(const QString& userid, bool frozen)
{
    database_.execute("UPDATE accounts SET frozen = ? WHERE userid = ?", {frozen ? 1 : 0, userid});
}

void AccountStore::recordFailedSignIn(const QString& userid, int threshold, qint64 lockUntil)
{
    auto guard = database_.lock();
    database_.execute("UPDATE accounts SET failed_signins = failed_signins + 1 WHERE userid = ?", {userid});
    // With a threshold of 3, the third failure raises the count from 2 to 3, so this statement
    // matches, sets the lock and restarts the count at 0. After the lock has run out, three more
    // failures are needed for the next.
    if (threshold > 0)
        database_.execute("UPDATE accounts SET locked_until = ?, failed_signins = 0"
                          " WHERE userid = ? AND failed_signins >= ?",
                          {lockUntil, userid, threshold});
}

void AccountStore::clearFailedSignIns(const QString& userid)
{
    database_.execute("UPDATE accounts SET failed_signins = 0, locked_until = 0 WHERE userid = ?", {userid});
}
