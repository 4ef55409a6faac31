#include "docserver/AuthHandlers.h"

#include "docserver/ErrorCodes.h"
#include "docserver/Identifiers.h"
#include "docserver/ServerContext.h"
#include "docserver/ServiceRouter.h"

#include <QJsonObject>

namespace AuthHandlers {
namespace {

ApiReply wrongCredentials()
{
    return ApiReply::error(ErrorCodes::WrongPassword, QStringLiteral("账号或密码不正确。"),
                           QStringLiteral("The account or the password is wrong."));
}

ApiReply accountLocked(qint64 lockedUntil)
{
    const qint64 seconds = std::max<qint64>(0, lockedUntil - Identifiers::nowSeconds());
    const qint64 minutes = std::max<qint64>(1, (seconds + 59) / 60);
    return ApiReply::error(ErrorCodes::AccountLocked, QStringLiteral("账号已被锁定，请稍后再试。"),
                           QStringLiteral("Too many failed sign-ins."),
                           QJsonObject{{QStringLiteral("remainlockTime"), minutes}});
}

ApiReply signedIn(ServerContext& context, const QString& userid)
{
    return ApiReply::success({{QStringLiteral("userid"), userid},
                              {QStringLiteral("tokenid"), context.sessions.issueToken(userid)},
                              {QStringLiteral("expires"), context.sessions.lifetimeSeconds()}});
}

// Checks the Base64 cipher text of a password against the account's hash. Counts failures and locks the
// account at the threshold; *reply is what to answer when it does not match.
bool checkPassword(ServerContext& context, const Account& account, const QString& cipherText, ApiReply* reply)
{
    if (account.lockedUntil > Identifiers::nowSeconds()) {
        *reply = accountLocked(account.lockedUntil);
        return false;
    }
    const auto password = context.passwordKey.decryptBase64(cipherText.toLatin1());
    if (password && context.accounts.passwordHash(account.userid).matches(*password)) {
        context.accounts.clearFailedSignIns(account.userid);
        return true;
    }
    const qint64 lockUntil = Identifiers::nowSeconds() + qint64(context.options.accountLockMinutes) * 60;
    context.accounts.recordFailedSignIn(account.userid, context.options.failedSignInsBeforeLock, lockUntil);
    const auto updated = context.accounts.byUserId(account.userid);
    *reply = updated && updated->lockedUntil > Identifiers::nowSeconds() ? accountLocked(updated->lockedUntil)
                                                                        : wrongCredentials();
    return false;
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

ApiReply getNew(ServerContext& context, const ApiCall& call)
{
    auto guard = context.database.lock();
    const auto account = accountForSignIn(context, call.text("account"));
    if (!account)
        return wrongCredentials();
    ApiReply refusal;
    if (!checkPassword(context, *account, call.text("password"), &refusal))
        return refusal;
    return signedIn(context, account->userid);
}

ApiReply getByThirdParty(ServerContext& context, const ApiCall& call)
{
    if (context.options.thirdPartyId.isEmpty() || call.text("thirdpartyid") != context.options.thirdPartyId)
        return wrongCredentials();
    const QString ticket = call.body.value(QStringLiteral("params")).toObject().value(QStringLiteral("ticket")).toString();
    const QString userid = context.sessions.redeemTicket(ticket);
    if (userid.isEmpty() || !context.accounts.byUserId(userid))
        return wrongCredentials();
    return signedIn(context, userid);
}

ApiReply refreshToken(ServerContext& context, const ApiCall& call)
{
    if (context.sessions.validate(call.text("userid"), call.text("tokenid")).isEmpty())
        return ApiReply::error(ErrorCodes::InvalidToken, QStringLiteral("登录已失效，请重新登录。"),
                               QStringLiteral("The token is unknown, expired or revoked."));
    return ApiReply::success({{QStringLiteral("expires"), context.sessions.lifetimeSeconds()}});
}

ApiReply logout(ServerContext& context, const ApiCall& call)
{
    context.sessions.revoke(call.tokenid);
    return ApiReply::success();
}

ApiReply getConfig(ServerContext& context, const ApiCall&)
{
    QJsonObject config{{QStringLiteral("server_version"), context.options.serverVersion},
                       {QStringLiteral("https"), context.options.https},
                       {QStringLiteral("enable_strong_pwd"), context.options.enableStrongPassword}};
    if (!context.options.thirdPartyId.isEmpty()) {
        config.insert(QStringLiteral("thirdauth"),
                      QJsonObject{{QStringLiteral("id"), context.options.thirdPartyId},
                                  {QStringLiteral("config"),
                                   QJsonObject{{QStringLiteral("hideThirdLogin"), false},
                                               {QStringLiteral("hideLogin"), false},
                                               {QStringLiteral("authServer"), context.options.thirdPartyAuthServer}}}});
    }
    return ApiReply::success(config);
}

// A strong password: at least 8 characters from at least three of lower case, upper case, digits and
// other characters.
bool isStrong(const QByteArray& password)
{
    int lower = 0, upper = 0, digit = 0, other = 0;
    for (const char c : password) {
        if (c >= 'a' && c <= 'z')
            lower = 1;
        else if (c >= 'A' && c <= 'Z')
            upper = 1;
        else if (c >= '0' && c <= '9')
            digit = 1;
        else
            other = 1;
    }
    return password.size() >= 8 && lower + upper + digit + other >= 3;
}

ApiReply modifyPassword(ServerContext& context, const ApiCall& call)
{
    auto guard = context.database.lock();
    const auto account = accountForSignIn(context, call.text("account"));
    if (!account)
        return wrongCredentials();
    ApiReply refusal;
    if (!checkPassword(context, *account, call.text("oldpwd"), &refusal))
        return refusal;
    const auto newPassword = context.passwordKey.decryptBase64(call.text("newpwd").toLatin1());
    if (!newPassword || newPassword->isEmpty())
        return ApiReply::error(ErrorCodes::InvalidParameter, QStringLiteral("新密码不能为空。"),
                               QStringLiteral("The new password is missing or does not decrypt."));
    if (context.options.enableStrongPassword && !isStrong(*newPassword))
        return ApiReply::error(ErrorCodes::InvalidParameter, QStringLiteral("新密码不符合强密码要求。"),
                               QStringLiteral("The new password is not strong enough."));
    context.accounts.setPassword(account->userid, *newPassword);
    return ApiReply::success();
}

} // namespace

void registerRoutes(ServiceRouter& router)
{
    using A = ServiceRouter::Access;
    const QString s = QStringLiteral("auth1");
    router.add(s, QStringLiteral("getnew"), A::Open, getNew);
    router.add(s, QStringLiteral("getbythirdparty"), A::Open, getByThirdParty);
    router.add(s, QStringLiteral("refreshtoken"), A::Open, refreshToken);
    router.add(s, QStringLiteral("logout"), A::SignedIn, logout);
    router.add(s, QStringLiteral("getconfig"), A::Open, getConfig);
    router.add(s, QStringLiteral("modifypassword"), A::Open, modifyPassword);
}

} // namespace AuthHandlers
