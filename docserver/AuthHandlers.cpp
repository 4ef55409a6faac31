/*
 * Signs users in and out, changes passwords and tells clients how they may sign in. A password is
 * decrypted and then judged by SignInCheck, a ticket is redeemed with the sessions, and both ways
 * end in signedIn, which issues the token. Only logout needs a signed-in caller; the other calls
 * come before a token exists or bring their proof in the body.
 */
#include "docserver/AuthHandlers.h"

#include "docserver/ErrorCodes.h"
#include "docserver/IdentityPage.h"
#include "docserver/Identifiers.h"
#include "docserver/ServerContext.h"
#include "docserver/ServiceRouter.h"
#include "docserver/SignInCheck.h"

#include <QJsonObject>

namespace AuthHandlers {
namespace {

ApiReply signedIn(ServerContext& context, const QString& userid)
{
    // A token is issued for whatever user id arrives, so callers must have established the
    // identity first. "expires" is a duration in seconds, not a point in time.
    return ApiReply::success({{QStringLiteral("userid"), userid},
                              {QStringLiteral("tokenid"), context.sessions.issueToken(userid)},
                              {QStringLiteral("expires"), context.sessions.lifetimeSeconds()}});
}

// The password of a sign-in method: the Base64 of its RSA cipher text; nothing when it does not decrypt.
std::optional<QByteArray> decryptedPassword(ServerContext& context, const ApiCall& call, const char* key)
{
    // Base64 is plain ASCII, so toLatin1 loses nothing. A missing key reads as empty text, and a
    // failed decryption is passed on for SignInCheck to refuse.
    return context.passwordKey.decryptBase64(call.text(key).toLatin1());
}

ApiReply getNew(ServerContext& context, const ApiCall& call)
{
    // Held from the check until the token is issued, so other work done under this lock cannot
    // come between them.
    auto guard = context.database.lock();
    ApiReply refusal;
    const auto account = SignInCheck::check(context, call.text("account"), decryptedPassword(context, call, "password"),
                                            &refusal);
    if (!account)
        return refusal;
    return signedIn(context, account->userid);
}

ApiReply getByThirdParty(ServerContext& context, const ApiCall& call)
{
    // An empty configured id turns this sign-in off. Without that first test, a call that sends no
    // thirdpartyid would match the empty id.
    if (context.options.thirdPartyId.isEmpty() || call.text("thirdpartyid") != context.options.thirdPartyId)
        return SignInCheck::wrongCredentials();
    // If "params" is missing or not an object, each step falls through to an empty value and the
    // ticket ends up empty.
    const QString ticket = call.body.value(QStringLiteral("params")).toObject().value(QStringLiteral("ticket")).toString();
    const QString userid = context.sessions.redeemTicket(ticket);
    // The ticket yields only a user id, so the account must still be found. The failures here
    // share one reply, which does not tell a bad ticket from a bad third-party id.
    if (userid.isEmpty() || !context.accounts.byUserId(userid))
        return SignInCheck::wrongCredentials();
    return signedIn(context, userid);
}

ApiReply refreshToken(ServerContext& context, const ApiCall& call)
{
    // The route is Open, so the token comes from the body and is validated here. The reply holds
    // no new tokenid; the client goes on using the one it has.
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
    // The entry appears under the same condition that getByThirdParty demands, so clients are not
    // offered a sign-in that would be refused.
    if (!context.options.thirdPartyId.isEmpty()) {
        config.insert(QStringLiteral("thirdauth"),
                      QJsonObject{{QStringLiteral("id"), context.options.thirdPartyId},
                                  {QStringLiteral("config"),
                                   QJsonObject{{QStringLiteral("hideThirdLogin"), false},
                                               {QStringLiteral("hideLogin"), false},
                                               {QStringLiteral("authServer"), IdentityPage::authServer(context)}}}});
    }
    return ApiReply::success(config);
}

// A strong password: at least 8 characters from at least three of lower case, upper case, digits and
// other characters.
bool isStrong(const QByteArray& password)
{
    // These are flags, not counts, so their sum is the number of kinds present. "Abcdefg1" has 8
    // characters of three kinds and passes; "abcdefg1" has only two kinds and fails. Length is
    // counted in bytes, and bytes outside ASCII fall under other.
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
    ApiReply refusal;
    // The route is Open, so the account name and old password prove who is asking, through the
    // same check as a sign-in.
    const auto account = SignInCheck::check(context, call.text("account"), decryptedPassword(context, call, "oldpwd"),
                                            &refusal);
    if (!account)
        return refusal;
    // The new password is looked at only after the old one was accepted, so the messages below
    // reach only a caller who passed that check.
    const auto newPassword = context.passwordKey.decryptBase64(call.text("newpwd").toLatin1());
    if (!newPassword || newPassword->isEmpty())
        return ApiReply::error(ErrorCodes::InvalidParameter, QStringLiteral("新密码不能为空。"),
                               QStringLiteral("The new password is missing or does not decrypt."));
    if (context.options.enableStrongPassword && !isStrong(*newPassword))
        return ApiReply::error(ErrorCodes::InvalidParameter, QStringLiteral("新密码不符合强密码要求。"),
                               QStringLiteral("The new password is not strong enough."));
    // This also clears the failed sign-in count and any lock on the account.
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
    // logout revokes call.tokenid, which is filled for signed-in calls only.
    router.add(s, QStringLiteral("logout"), A::SignedIn, logout);
    router.add(s, QStringLiteral("getconfig"), A::Open, getConfig);
    router.add(s, QStringLiteral("modifypassword"), A::Open, modifyPassword);
}

} // namespace AuthHandlers
