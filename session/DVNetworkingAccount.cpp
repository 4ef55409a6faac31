// The account and configuration endpoints of the REST client.
#include "session/DVNetworking.h"

#include "platform/Dispatch.h"
#include "session/Alert.h"
#include "session/DVApiManager.h"
#include "session/DVGlobeInformation.h"
#include "session/ErrorMessage.h"
#include "session/JsonReply.h"
#include "session/Localization.h"
#include "session/PasswordEncryption.h"
#include "session/SessionEnding.h"

// Fetches quota, user and configuration data from the server and changes the account password. A
// method builds a URL, sends it through exchange, which returns once the request is over, and
// turns the reply into a map or a string. Failure shows as an empty result, as a value written
// through ErrorOut, or only as a missing map where no error is asked for. The URLs depend on the
// stored server address and sign-in fields, so these must be set before a call. strAccountName
// builds on requestUserInfo, and getHostInfo needs getServerConfig to choose a port.
std::optional<QVariantMap> DVNetworking::requestQuota()
{
    // The login test and the URL fields come from this one record, so the test speaks for the same
    // user and token that are sent.
    const auto record = globeInfo_.snapshot();
    if (!record.isLogin())
        return std::nullopt;
    const Exchange done =
        exchange(DVApiManager::urlQuotaWithServerID(record.address, record.authPort, record.userID, record.tokenID),
                 std::nullopt, false);
    return parsed(done, nullptr);
}

std::optional<QVariantMap> DVNetworking::requestUserInfo()
{
    const Stored s = stored();
    const Exchange done =
        exchange(DVApiManager::urlGetUserInfo(s.address, s.authPort, s.userID, s.tokenID), std::nullopt, false);
    // A failure is mapped and offered to the session-ending handling first; the caller sees only
    // an empty result and cannot tell the reason.
    if (done.error) {
        SessionEnding::handleMappedError(ErrorMessage::errorForErrorList(*done.error), SessionEnding::sessionEndingCodes());
        return std::nullopt;
    }
    return done.data ? JsonReply::parseObject(*done.data) : std::nullopt;
}

QString DVNetworking::strAccountName()
{
    const auto info = requestUserInfo();
    if (!info)
        return {};
    // Comparing as text lets a JSON number 1 and a string "1" both match, while a missing field
    // gives an empty string and passes on to the account name.
    if (info->value(QStringLiteral("pwdcontrol")).toString() == QLatin1String("1")) {
        const DVError error(DVServerErrorDomain, 1000,
                            Localization::text(LocalizationDefaultTable, QStringLiteral("pwdcontrolInfo")));
        // The alert is queued and the method returns at once with an empty name. The error is
        // captured by copy because the local one is gone when the block runs.
        Dispatch::mainAsync([error] {
            Alert alert;
            alert.setMessageText(error.localizedDescription());
            alert.addButtonWithTitle(Localization::text(LocalizationDefaultTable, QStringLiteral("OK")));
            alert.beginModal();
        });
        return {};
    }
    return info->value(QStringLiteral("account")).toString();
}

std::optional<QVariantMap> DVNetworking::getOEMConfigBySection(ErrorOut error)
{
    const QByteArray body = JsonReply::compact({{QStringLiteral("section"), QStringLiteral("dorvane")}});
    return parsed(exchange(signedAuthUrl(QStringLiteral("config"), QStringLiteral("getoemconfigbysection")), body, false),
                  error);
}

std::optional<QVariantMap> DVNetworking::agreedToTermsOfUse(ErrorOut error)
{
    return parsed(exchange(signedAuthUrl(QStringLiteral("user"), QStringLiteral("agreedtotermsofuse")), std::nullopt, false),
                  error);
}

std::optional<QVariantMap> DVNetworking::getAgreedToTermsOfUseState(ErrorOut error)
{
    return parsed(exchange(signedAuthUrl(QStringLiteral("user"), QStringLiteral("get")), std::nullopt, false), error);
}

std::optional<QVariantMap> DVNetworking::getServerConfig(ErrorOut error)
{
    return parsed(exchange(authUrl(QStringLiteral("auth1"), QStringLiteral("getconfig")), std::nullopt, false), error);
}

namespace {

QString portOf(const QVariantMap& hostInfo, bool https)
{
    const QVariant port = hostInfo.value(https ? QStringLiteral("https_port") : QStringLiteral("port"));
    return port.isValid() && !port.isNull() ? port.toString() : QString();
}

} // namespace

std::optional<QVariantMap> DVNetworking::requestHostInfo()
{
    const Exchange done = exchange(authUrl(QStringLiteral("redirect"), QStringLiteral("gethostinfo")), std::nullopt, false);
    if (!done.data)
        return std::nullopt;
    return JsonReply::parseObject(*done.data).value_or(QVariantMap());
}

QString DVNetworking::getHostInfo()
{
    const std::optional<QVariantMap> hostInfo = requestHostInfo();
    if (!hostInfo)
        return {};
    return portOf(*hostInfo, getServerConfig().value_or(QVariantMap()).value(QStringLiteral("https")).toBool());
}

QString DVNetworking::getHostInfoWithHttps(bool https)
{
    const std::optional<QVariantMap> hostInfo = requestHostInfo();
    return hostInfo ? portOf(*hostInfo, https) : QString();
}

std::optional<QVariantMap> DVNetworking::getDocShareConfig(ErrorOut error)
{
    const Exchange done = exchange(signedAuthUrl(QStringLiteral("perm1"), QStringLiteral("getsharedocconfig")), std::nullopt, false);
    if (!done.data)
        return std::nullopt;
    if (done.error) {
        if (error)
            *error = done.error;
        return std::nullopt;
    }
    return JsonReply::parseObject(*done.data);
}

void DVNetworking::changeThePassword(const QString& oldPassword, const QString& newPassword, ErrorOut error)
{
    std::optional<DVError> failure;
    const QString account = notLoginAccountName();
    if (account.isEmpty()) {
        // After a ticket sign-in there is no account name whose password could be changed.
        failure = DVError::localError(DVErrorCodeGeneric, Localization::text(LocalizationDefaultTable, QStringLiteral("请先使用账号和密码登录，再修改密码。")));
    }
    std::optional<QString> encodedOld, encodedNew;
    if (!failure)
        encodedOld = PasswordEncryption::encryptedPassword(oldPassword, &failure);
    if (encodedOld)
        encodedNew = PasswordEncryption::encryptedPassword(newPassword, &failure);
    if (!failure) {
        const QByteArray body = JsonReply::compact({{QStringLiteral("account"), account},
                                                    {QStringLiteral("oldpwd"), *encodedOld},
                                                    {QStringLiteral("newpwd"), *encodedNew}});
        failure = exchange(authUrl(QStringLiteral("auth1"), QStringLiteral("modifypassword")), body, false).error;
    }
    if (error)
        *error = failure;
}
