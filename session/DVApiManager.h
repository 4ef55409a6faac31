#pragma once
// The sign-in URLs and JSON bodies of the document server, and the device description every sign-in
// sends. Class operations only. The URL builders take the scheme from the REST client's stored ports
// (DVNetworking::isHttpsServer) and answer a null string when an argument is empty or not acceptable;
// the body builders answer an empty optional when a text argument is empty. Bodies are indented JSON.
#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <optional>

class DVApiManager {
public:
    DVApiManager() = delete;

    static QString urlLoginWithServerID(const QString& serverID, const QString& authPort);
    static QString urlThirdLoginWithServerID(const QString& serverID, const QString& authPort);
    static QString urlRefreshTokenWithServerID(const QString& serverID, const QString& authPort);
    static QString urlGetUserInfo(const QString& serverID, const QString& authPort, const QString& userID,
                                  const QString& tokenID);
    static QString urlQuotaWithServerID(const QString& serverID, const QString& authPort, const QString& userID,
                                        const QString& tokenID);
    static QString urlLogoutWithServerID(const QString& serverID, const QString& authPort, const QString& userID,
                                         const QString& tokenID);
    static QString urlDirectoryListWithServerID(const QString& serverID, const QString& filePort,
                                                const QString& userID, const QString& tokenID);

    // { "account", "password", "deviceinfo" }
    static std::optional<QByteArray> bodyLoginWithAccount(const QString& account, const QString& password);
    // { "thirdpartyid": authID, "params": { "ticket" }, "deviceinfo" }
    static std::optional<QByteArray> bodyLoginWithTicket(const QString& ticket, const QString& authID);
    // { "account", "password", "deviceinfo": { "ostype": 6 } }
    static std::optional<QByteArray> bodyLoginWebWithAccount(const QString& account, const QString& password);
    // { "ostype": 5 }
    static QByteArray bodyLogout();
    // { "tokenid", "expirestype": type, "userid" }; also empty when the type is neither 1 nor 2.
    static std::optional<QByteArray> bodyRefreshTokenWithID(const QString& tokenID, int type, const QString& userID);

    // { "ostype": 5, "devicetype": "Mac", "name": "Macintosh", "udid": macAddress() }
    static QVariantMap deviceInfo();
    // The "udid" of the device description (see DeviceInfo::primaryHardwareAddress).
    static QString macAddress();
    // The machine's UUID, empty optional when unavailable.
    static std::optional<QString> systemUUID();
    // A text of that many characters drawn uniformly from the 62 letters and digits.
    static QString randomBoundaryWithLength(int length);
    // The host text unchanged; no name lookup is made.
    static QString ipAddressFromDomain(const QString& domain) { return domain; }
};
