#pragma once
// The server's real-name authentication page, linked from the alerts that ask the user to verify their
// identity before they may create, rename, move or upload:
// "http[s]://<server address>/#/auth?userid=<user id>&tokenid=<token id>&lang=<language>".
// The URL carries the session token: it goes into an alert's link only, never into a log line.
#include <QString>
#include <QUrl>

#include "session/Localization.h"

namespace RealNameAuthentication {

// The page's language code for the language of the string tables (the language of the alert the link
// sits in): "zh-cn" for Simplified Chinese, "zh-tw" for Traditional Chinese, "en-us" for any other.
QString languageCode(Localization::Language language);
QString languageCode();

// The page of the signed-in account of the sign-in record, on the record's server (no port).
QUrl authenticationURL();
// The same from given parts; each value is percent-encoded.
QString authenticationURLText(bool https, const QString& address, const QString& userID, const QString& tokenID,
                              const QString& language);

} // namespace RealNameAuthentication
