/*
 * Checks an account name and password against the stored account and turns a failure into the
 * matching refusal. Control runs from the name lookup to the lock test, and only then to the
 * password comparison. A match clears the count of failed sign-ins; a mismatch records one more,
 * which may lock the account.
 */
#include "docserver/SignInCheck.h"

#include "docserver/ErrorCodes.h"
#include "docserver/Identifiers.h"
#include "docserver/ServerContext.h"

#include <QJsonObject>

namespace SignInCheck {
namespace {

ApiReply accountLocked(qint64 lockedUntil)
{
    // Rounds up to whole minutes and goes no lower than 1: 61 seconds left give (61 + 59) / 60 =
    // 2, and a lock that ends this very second still gives 1.
    const qint64 seconds = std::max<qint64>(0, lockedUntil - Identifiers::nowSeconds());
    const qint64 minutes = std::max<qint64>(1, (seconds + 59) / 60);
    return ApiReply::error(ErrorCodes::AccountLocked, QStringLiteral("账号已被锁定，请稍后再试。"),
                           QStringLiteral("Too many failed sign-ins."),
                           QJsonObject{{QStringLiteral("remainlockTime"), minutes}});
}

// The account of the sign-in name; for an unknown name the hash is still computed, so the answer takes
// as long as for a known one and does not tell which names exist.
std::optional<Account> accountForSignIn(ServerContext& context, const QString& name)
{
    auto account = name.isEmpty() ? std::nullopt : context.accounts.byAccountName(name);
    if (!account)
        PasswordHash::spendTimeOfOneCheck(name.toUtf8());
    return account;
}

} // namespace

ApiReply wrongCredentials()
{
    return ApiReply::error(ErrorCodes::WrongPassword, QStringLiteral("账号或密码不正确。"),
                           QStringLiteral("The account or the password is wrong."));
}

std::optional<Account> check(ServerContext& context, const QString& name, const std::optional<QByteArray>& password,
                             ApiReply* refusal)
{
    const auto account = accountForSignIn(context, name);
    if (!account) {
        *refusal = wrongCredentials();
        return std::nullopt;
    }
    // The lock is tested before the password, so even the right password is refused while it
    // lasts, and the attempt is not counted.
    if (account->lockedUntil > Identifiers::nowSeconds()) {
        *refusal = accountLocked(account->lockedUntil);
        return std::nullopt;
    }
    if (password && context.accounts.passwordHash(account->userid).matches(*password)) {
        context.accounts.clearFailedSignIns(account->userid);
        return account;
    }
    // Worked out for each failure and handed over together with the limit; with 15 minutes set, it
    // is now plus 900 seconds.
    const qint64 lockUntil = Identifiers::nowSeconds() + qint64(context.options.accountLockMinutes) * 60;
    context.accounts.recordFailedSignIn(account->userid, context.options.failedSignInsBeforeLock, lockUntil);
    // The account read above dates from before this failure was recorded, so it is read again to
    // learn whether this attempt set the lock.
    const auto updated = context.accounts.byUserId(account->userid);
    *refusal = updated && updated->lockedUntil > Identifiers::nowSeconds() ? accountLocked(updated->lockedUntil)
                                                                          : wrongCredentials();
    return std::nullopt;
}

} // namespace SignInCheck
