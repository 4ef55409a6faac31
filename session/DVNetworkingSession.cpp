// The server check, the server change, the sign-ins, the token refresh, the version check and the
// sign-out of the REST client.
#include "session/DVNetworking.h"

#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "session/AppUpdateList.h"
#include "session/DVApiManager.h"
#include "session/DVGlobeInformation.h"
#include "session/ErrorMessage.h"
#include "session/JsonReply.h"
#include "session/Localization.h"
#include "session/PasswordEncryption.h"
#include "session/RestUrl.h"

#include <QCoreApplication>

namespace {

// This limit applies to one ping. Each check pings two ports in a row, so reachability allows 2 ×
// 5 = 10 seconds in all and a server change 2 × 8 = 16.
constexpr int kReachabilityTimeoutSeconds = 5;
constexpr int kServerChangeTimeoutSeconds = 8;

// The platform name the update check sends: a package for another platform cannot install here.
const QString kUpdatePlatform = QStringLiteral("linux");

} // namespace

// Both the sign-in port and the file port must answer; the second is not tried when the first
// fails. It blocks the caller while it waits.
bool DVNetworking::reachability()
{
    const Stored s = stored();
    if (!ping(s.https, s.address, s.authPort, kReachabilityTimeoutSeconds))
        return false;
    return ping(s.https, s.address, s.filePort, kReachabilityTimeoutSeconds);
}

// Switches to another server in the background and reports through handle: 1 when the server was
// changed, 2 when a port did not answer. Without a handle nothing happens at all, not even the
// switch.
void DVNetworking::serverConfigWithServer(const QString& server, const QString& authPort, const QString& filePort,
                                          std::function<void(int)> handle)
{
    if (!handle)
        return;
    // Cleared before the pings, so the token stays empty even when the new server does not answer
    // and the old address is kept.
    globeInfo_.setTokenID(QStringLiteral(""));
    const bool https = isHttpsServer(authPort, filePort);
    // The strings are captured by value because the references may be gone when the block runs,
    // but this is a plain pointer, so the object must outlive it. handle is called from this
    // block, not on the caller's thread.
    Dispatch::globalAsync([this, server, authPort, filePort, https, handle = std::move(handle)] {
        if (!ping(https, server, authPort, kServerChangeTimeoutSeconds)
            || !ping(https, server, filePort, kServerChangeTimeoutSeconds)) {
            handle(2);
            return;
        }
        // The new address is stored only after both ports have answered, and before handle(1), so
        // the callback already works with the new server.
        globeInfo_.setServer(DVGlobeServer(server, authPort, filePort));
        globeInfo_.update();
        handle(1);
    });
}

std::optional<QVariantMap> DVNetworking::requestCheckClientVersion(ErrorOut error)
{
    const QString version = QCoreApplication::applicationVersion();
    const QByteArray body = JsonReply::indented({{QStringLiteral("version"), version},
                                                 {QStringLiteral("platform"), kUpdatePlatform}});
    return parsed(exchange(signedAuthUrl(QStringLiteral("update"), QStringLiteral("check")), body, false), error);
}

// Signs in by password in a fixed order: version check, encryption, request, then finishSignIn.
// The account name is set first, whatever the outcome, and is the one changeThePassword later
// reads.
void DVNetworking::loginWithAccountName(const QString& accountName, const QString& password, const LoginHandle& given)
{
    // Calling an empty std::function throws, so a do-nothing handler stands in and the paths below
    // can call handle without a test.
    const LoginHandle handle = given ? given : [](const std::optional<DVError>&) {};
    Q_ASSERT_X(validateInstance(), "loginWithAccountName", "only the shared instance signs in");
    setNotLoginAccountName(accountName);

    std::optional<DVError> versionError;
    const auto versionReply = requestCheckClientVersion(&versionError);
    // A failed check stores an empty map, so the result of an earlier check does not linger.
    setDicUpdateVersion(versionReply.value_or(QVariantMap()));
    // Only a clear answer blocks the sign-in. A failed check, a reply without "result" or the
    // value "ok" lets it go on, and so does any other value once shownUpdateWindow() is true.
    if (versionReply && !versionError && versionReply->contains(QStringLiteral("result"))
        && versionReply->value(QStringLiteral("result")).toString() != QLatin1String("ok") && !AppUpdateList::shownUpdateWindow()) {
        handle(DVError::localError(DVErrorCodeGeneric, Localization::text(QStringLiteral("UpdateWindow"),
                                                                 QStringLiteral("当前版本已过期，请退出后重新登录。"))));
        return;
    }

    std::optional<DVError> encryptionError;
    const auto cipher = PasswordEncryption::encryptedPassword(password, &encryptionError);
    if (!cipher) {
        handle(encryptionError);
        return;
    }
    const Stored s = stored();
    const Exchange done =
        exchange(DVApiManager::urlLoginWithServerID(s.address, s.authPort), DVApiManager::bodyLoginWithAccount(accountName, *cipher), false);
    finishSignIn(done, accountName, handle);
}

// Makes no version check and sets no account name for changeThePassword; userName only goes into
// the stored account.
void DVNetworking::loginWithTicket(const QString& ticket, const QString& userName, const QString& authID,
                                   const LoginHandle& given)
{
    const LoginHandle handle = given ? given : [](const std::optional<DVError>&) {};
    Q_ASSERT_X(validateInstance(), "loginWithTicket", "only the shared instance signs in");
    const Stored s = stored();
    const Exchange done = exchange(DVApiManager::urlThirdLoginWithServerID(s.address, s.authPort),
                                   DVApiManager::bodyLoginWithTicket(ticket, authID), false);
    finishSignIn(done, userName, handle);
}

// The common end of both sign-ins. Every path calls handle exactly once, with an error or with an
// empty value for success.
void DVNetworking::finishSignIn(const Exchange& done, const QString& accountName, const LoginHandle& handle)
{
    if (done.error) {
        handle(done.error);
        return;
    }
    DVError parseError;
    // Missing data is parsed as empty text, so it goes through the same check as a malformed
    // reply.
    const auto reply = JsonReply::parseObject(done.data.value_or(QByteArray()), &parseError);
    if (!reply) {
        handle(parseError);
        return;
    }
    // The presence of "expires" marks a real sign-in reply; its value is not used here.
    if (!reply->contains(QStringLiteral("expires"))) {
        handle(DVError::localError(DVErrorCodeGeneric, QStringLiteral("登录失败：服务器的回复中没有登录信息。")));
        return;
    }
    // The account is stored before handle runs, so the callback finds the user signed in, and
    // before refreshToken, which reads the user and token back through stored().
    globeInfo_.setAccount(DVGlobeAccount(accountName, reply->value(QStringLiteral("userid")).toString(),
                                         reply->value(QStringLiteral("tokenid")).toString()));
    globeInfo_.update();
    handle(std::nullopt);
    // A failed refresh is only logged, because success has already been reported.
    if (!refreshToken().isValid())
        Log::write(QStringLiteral("WORRING: refreshToken failed!"));
}

// Returns the "expires" value, or an invalid QVariant on any failure. Nothing from the reply is
// stored.
QVariant DVNetworking::refreshToken()
{
    const Stored s = stored();
    const Exchange done = exchange(DVApiManager::urlRefreshTokenWithServerID(s.address, s.authPort),
                                   DVApiManager::bodyRefreshTokenWithID(s.tokenID, 2, s.userID), false);
    if (done.error || !done.data)
        return {};
    const auto reply = JsonReply::parseObject(*done.data);
    return reply ? reply->value(QStringLiteral("expires")) : QVariant();
}

// Returns without calling handle when nobody is signed in, so a caller must not wait for it in
// that case.
void DVNetworking::logoutCurrentAccountWithHandle(const std::function<void()>& handle)
{
    Q_ASSERT_X(validateInstance(), "logoutCurrentAccountWithHandle", "only the shared instance signs out");
    if (!globeInfo_.isLogin())
        return;
    // Read before the account is cleared, since the request needs the user and token. Its result
    // is ignored, so the local sign-out happens even when the server cannot be reached.
    const Stored s = stored();
    exchange(DVApiManager::urlLogoutWithServerID(s.address, s.authPort, s.userID, s.tokenID), DVApiManager::bodyLogout(),
             false);
    globeInfo_.setAccount(DVGlobeAccount(QStringLiteral(""), QStringLiteral(""), QStringLiteral("")));
    globeInfo_.update();
    if (handle)
        handle();
}

// Obtains a separate token from the same sign-in address with a different body. It leaves
// globeInfo_ alone, so the stored account and token stay as they were; any failure gives an empty
// string.
QString DVNetworking::getWebTokenid(const QString& accountName, const QString& password)
{
    std::optional<DVError> encryptionError;
    const auto cipher = PasswordEncryption::encryptedPassword(password, &encryptionError);
    if (!cipher)
        return {};
    const Stored s = stored();
    const Exchange done = exchange(DVApiManager::urlLoginWithServerID(s.address, s.authPort),
                                   DVApiManager::bodyLoginWebWithAccount(accountName, *cipher), false);
    const auto reply = done.data ? JsonReply::parseObject(*done.data) : std::nullopt;
    if (!reply || !reply->contains(QStringLiteral("expires")))
        return {};
    return reply->value(QStringLiteral("tokenid")).toString();
}
