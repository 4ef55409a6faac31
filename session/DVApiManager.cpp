/*
 * Turns server, port and ids into request URLs through two private helpers, and sign-in data into
 * JSON bodies through JsonReply. Calls that obtain or renew a token go through openUrl; those made
 * for a signed-in user go through signedUrl, which also needs the user and token ids. No state is
 * kept here, but the scheme is asked of DVNetworking on each call, so its ports must be set before
 * a URL is built.
 */
#include "session/DVApiManager.h"

#include "session/DVNetworking.h"
#include "session/DeviceInfo.h"
#include "session/JsonReply.h"
#include "session/RestUrl.h"

#include <QRandomGenerator>

namespace {

// Asked anew for each URL: a later change of the answer affects the URLs built after it, not those
// already handed out.
bool https()
{
    return DVNetworking::sharedNetworking().isHttpsServer();
}

// For calls whose URL carries no user or token. Only server and port are checked, since service
// and method are literals at every call in this class.
QString openUrl(const QString& server, const QString& port, const QString& service, const QString& method)
{
    if (server.isEmpty() || port.isEmpty())
        return {};
    return RestUrl::make(https(), server, port, service, method);
}

// All four values must be present: a logout with an empty token gives a null string, not a URL
// with half of its credentials. Callers have to test for that before sending.
QString signedUrl(const QString& server, const QString& port, const QString& service, const QString& method,
                  const QString& userID, const QString& tokenID)
{
    if (server.isEmpty() || port.isEmpty() || userID.isEmpty() || tokenID.isEmpty())
        return {};
    return RestUrl::makeSigned(https(), server, port, service, method, userID, tokenID);
}

} // namespace

QString DVApiManager::urlLoginWithServerID(const QString& serverID, const QString& authPort)
{
    return openUrl(serverID, authPort, QStringLiteral("auth1"), QStringLiteral("getnew"));
}

QString DVApiManager::urlThirdLoginWithServerID(const QString& serverID, const QString& authPort)
{
    return openUrl(serverID, authPort, QStringLiteral("auth1"), QStringLiteral("getbythirdparty"));
}

// Unsigned, because the token and the user id travel in the body made by bodyRefreshTokenWithID.
QString DVApiManager::urlRefreshTokenWithServerID(const QString& serverID, const QString& authPort)
{
    return openUrl(serverID, authPort, QStringLiteral("auth1"), QStringLiteral("refreshtoken"));
}

QString DVApiManager::urlGetUserInfo(const QString& serverID, const QString& authPort, const QString& userID,
                                     const QString& tokenID)
{
    return signedUrl(serverID, authPort, QStringLiteral("user"), QStringLiteral("get"), userID, tokenID);
}

QString DVApiManager::urlQuotaWithServerID(const QString& serverID, const QString& authPort, const QString& userID,
                                           const QString& tokenID)
{
    return signedUrl(serverID, authPort, QStringLiteral("quota"), QStringLiteral("getuserquota"), userID, tokenID);
}

QString DVApiManager::urlLogoutWithServerID(const QString& serverID, const QString& authPort, const QString& userID,
                                            const QString& tokenID)
{
    return signedUrl(serverID, authPort, QStringLiteral("auth1"), QStringLiteral("logout"), userID, tokenID);
}

// The one builder here that takes the file port; the others take the authentication port.
QString DVApiManager::urlDirectoryListWithServerID(const QString& serverID, const QString& filePort,
                                                   const QString& userID, const QString& tokenID)
{
    return signedUrl(serverID, filePort, QStringLiteral("dir"), QStringLiteral("list"), userID, tokenID);
}

std::optional<QByteArray> DVApiManager::bodyLoginWithAccount(const QString& account, const QString& password)
{
    if (account.isEmpty() || password.isEmpty())
        return std::nullopt;
    return JsonReply::indented({{QStringLiteral("account"), account},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("deviceinfo"), deviceInfo()}});
}

std::optional<QByteArray> DVApiManager::bodyLoginWithTicket(const QString& ticket, const QString& authID)
{
    if (ticket.isEmpty() || authID.isEmpty())
        return std::nullopt;
    // The ticket sits one level deeper than the other texts, inside params, while authID is a
    // top-level entry.
    return JsonReply::indented({{QStringLiteral("thirdpartyid"), authID},
                     {QStringLiteral("params"), QVariantMap{{QStringLiteral("ticket"), ticket}}},
                     {QStringLiteral("deviceinfo"), deviceInfo()}});
}

std::optional<QByteArray> DVApiManager::bodyLoginWebWithAccount(const QString& account, const QString& password)
{
    if (account.isEmpty() || password.isEmpty())
        return std::nullopt;
    // The fixed device entry replaces deviceInfo(), so no hardware address is looked up or sent
    // with this body.
    return JsonReply::indented({{QStringLiteral("account"), account},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("deviceinfo"), QVariantMap{{QStringLiteral("ostype"), 6}}}});
}

QByteArray DVApiManager::bodyLogout()
{
    // No argument can be empty here, so the bytes are returned directly and callers have no empty
    // case to handle.
    return JsonReply::indented({{QStringLiteral("ostype"), 5}});
}

std::optional<QByteArray> DVApiManager::bodyRefreshTokenWithID(const QString& tokenID, int type, const QString& userID)
{
    // Checked before anything is built: types 1 and 2 pass, while 0 or 3 gives nullopt just as an
    // empty id does.
    if (tokenID.isEmpty() || userID.isEmpty() || (type != 1 && type != 2))
        return std::nullopt;
    return JsonReply::indented({{QStringLiteral("tokenid"), tokenID},
                     {QStringLiteral("expirestype"), type},
                     {QStringLiteral("userid"), userID}});
}

QVariantMap DVApiManager::deviceInfo()
{
    // QVariantMap keeps its keys sorted, so iterating gives devicetype, name, ostype, udid,
    // whatever the order written here.
    return {{QStringLiteral("ostype"), 5},
            {QStringLiteral("devicetype"), QStringLiteral("Mac")},
            {QStringLiteral("name"), QStringLiteral("Macintosh")},
            {QStringLiteral("udid"), macAddress()}};
}

QString DVApiManager::macAddress()
{
    return DeviceInfo::primaryHardwareAddress();
}

std::optional<QString> DVApiManager::systemUUID()
{
    return DeviceInfo::machineUUID();
}

QString DVApiManager::randomBoundaryWithLength(int length)
{
    static const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString boundary;
    // A negative length reserves nothing and also skips the loop, so it gives an empty text, as 0
    // does.
    boundary.reserve(std::max(0, length));
    // bounded(62) yields 0 to 61, so every index lies inside letters: 0 picks 'a', 26 picks 'A',
    // 61 picks '9'. The system generator needs no seed and may be used from several threads.
    for (int i = 0; i < length; ++i)
        boundary += letters.at(int(QRandomGenerator::system()->bounded(quint32(letters.size()))));
    return boundary;
}
