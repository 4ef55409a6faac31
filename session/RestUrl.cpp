/*
 * Builds the request URLs of the REST interface in steps, each adding to the one before: base
 * checks the address and port, make adds the service and method, makeSigned adds the user's
 * values. A null string from base passes through the later steps unchanged. No state is kept
 * between calls.
 */
#include "session/RestUrl.h"

#include <QRegularExpression>
#include <QUrl>
#include <arpa/inet.h>

namespace RestUrl {
namespace {

// A host name of letters, digits, hyphens and dots (IDN names in their ASCII form), or an IP address.
QString hostPart(const QString& address)
{
    // Brackets are taken off first, so "[::1]" and "::1" both pass the IPv6 test as "::1" and come
    // back as "[::1]". The brackets keep the address's colons apart from the one before the port.
    QString host = address;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    const QByteArray latin = host.toLatin1();
    unsigned char buffer[16];
    if (QString::fromLatin1(latin) == host) {
        if (inet_pton(AF_INET, latin.constData(), buffer) == 1)
            return host;
        if (inet_pton(AF_INET6, latin.constData(), buffer) == 1)
            return QLatin1Char('[') + host + QLatin1Char(']');
    }
    // The lookahead limits the whole name to 253 characters. Each label has 1 to 63 (1 + 61 + 1)
    // and neither starts nor ends with a hyphen; one closing dot is allowed.
    static const QRegularExpression name(
        QStringLiteral("^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    const QString ascii = QString::fromLatin1(QUrl::toAce(host));
    if (!ascii.isEmpty() && name.match(ascii).hasMatch())
        return ascii;
    return {};
}

bool isPort(const QString& port)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(port).hasMatch())
        return false;
    // At most five digits reach toInt, so it cannot overflow: "99999" converts and then fails the
    // upper bound, "0" the lower.
    const int value = port.toInt();
    return value >= 1 && value <= 65535;
}

} // namespace

QString base(bool https, const QString& address, const QString& port)
{
    const QString host = hostPart(address);
    if (host.isEmpty() || !isPort(port))
        return {};
    return QStringLiteral("http%1://%2:%3").arg(https ? QStringLiteral("s") : QString(), host, port);
}

QString make(bool https, const QString& address, const QString& port, const QString& service, const QString& method)
{
    const QString start = base(https, address, port);
    if (start.isNull())
        return {};
    return start + QStringLiteral("/v1/%1?method=%2").arg(service, encodeQueryValue(method));
}

QString makeSigned(bool https, const QString& address, const QString& port, const QString& service,
                   const QString& method, const QString& userID, const QString& tokenID)
{
    const QString url = make(https, address, port, service, method);
    if (url.isNull())
        return {};
    // Only the literal is the template here, so escapes such as "%20" already in url are not taken
    // for place markers.
    return url + QStringLiteral("&userid=%1&tokenid=%2").arg(encodeQueryValue(userID), encodeQueryValue(tokenID));
}

QString ping(bool https, const QString& address, const QString& port)
{
    const QString start = base(https, address, port);
    return start.isNull() ? QString() : start + QStringLiteral("/v1/ping");
}

QString encodeQueryValue(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace RestUrl
