/*
 * Builds the link to the authentication page from the signed-in record, the connection's scheme
 * and the current language. authenticationURL() gathers the values, and authenticationURLText()
 * does the formatting without reading shared state.
 */
#include "session/RealNameAuthentication.h"

#include "session/DVGlobeInformation.h"
#include "session/DVNetworking.h"
#include "session/RestUrl.h"

namespace RealNameAuthentication {

QString languageCode(Localization::Language language)
{
    switch (language) {
    case Localization::Language::SimplifiedChinese:
        return QStringLiteral("zh-cn");
    case Localization::Language::TraditionalChinese:
        return QStringLiteral("zh-tw");
    case Localization::Language::English:
        // Leaves the switch for the common return below, which also gives the function a result
        // for any other value.
        break;
    }
    return QStringLiteral("en-us");
}

QString languageCode()
{
    return languageCode(Localization::language());
}

QString authenticationURLText(bool https, const QString& address, const QString& userID, const QString& tokenID,
                              const QString& language)
{
    // An IPv6 address is written in brackets; a host name or IPv4 address as it is.
    const QString host = address.contains(QLatin1Char(':')) && !address.startsWith(QLatin1Char('['))
        ? QLatin1Char('[') + address + QLatin1Char(']')
        : address;
    // The parameters follow the "#", so they belong to the fragment, which a browser does not send
    // in its request. All values go into one arg call because it substitutes in a single pass: an
    // encoded slash, "%2F", contains "%2", which chained calls could take for a place marker.
    return QStringLiteral("http%1://%2/#/auth?userid=%3&tokenid=%4&lang=%5")
        .arg(https ? QStringLiteral("s") : QString(), host, RestUrl::encodeQueryValue(userID),
             RestUrl::encodeQueryValue(tokenID), RestUrl::encodeQueryValue(language));
}

QUrl authenticationURL()
{
    const DVGlobeInformation& record = DVGlobeInformation::sharedGlobeInformation();
    return QUrl(authenticationURLText(DVNetworking::sharedNetworking().isHttpsServer(), record.server().address(),
                                      record.account().userID(), record.account().tokenID(), languageCode()));
}

} // namespace RealNameAuthentication
