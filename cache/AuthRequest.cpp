/*
 * Turns the array form of a request into a map, and the map into an HttpRequest once every part
 * has been checked. method() and url() read the two fixed keys; all other keys count as headers,
 * so replayableRequest must leave those two out of its header loop.
 */
#include "cache/AuthRequest.h"

#include <QUrl>

namespace AuthRequest {
namespace {

// Looks at the whole byte array, so a NUL in the middle is found as well.
bool hasLineBreakOrNul(const QByteArray& text)
{
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

// A header name is a token: visible characters without separators.
bool isHeaderName(const QByteArray& name)
{
    if (name.isEmpty())
        return false;
    static const QByteArray separators("()<>@,;:\\\"/[]?={} \t");
    for (const char c : name) {
        // Bytes of 0x80 and above are refused whether char is signed (they are negative, so below
        // 0x20) or unsigned (above 0x7f).
        if (c <= 0x20 || c >= 0x7f || separators.contains(c))
            return false;
    }
    return true;
}

} // namespace

QVariantMap dictionaryWithAuthRequestArray(const QVariantList& array)
{
    if (array.size() < 2)
        return {};
    QVariantMap description;
    description.insert(KeyMethod, array.at(0).toString());
    description.insert(KeyURL, array.at(1).toString());
    for (qsizetype i = 2; i < array.size(); ++i) {
        const QString line = array.at(i).toString();
        // "Content-Type: text/plain" splits at 12: the name is the first 12 characters, the value
        // starts at 14.
        const qsizetype split = line.indexOf(QStringLiteral(": "));
        if (split < 0)
            continue;
        // A map holds one value per key, so a repeated header name keeps its last value.
        description.insert(line.left(split), line.mid(split + 2));
    }
    return description;
}

QString method(const QVariantMap& description) { return description.value(KeyMethod).toString(); }

QString url(const QVariantMap& description) { return description.value(KeyURL).toString(); }

bool replayableRequest(const QVariantMap& description, const QByteArrayList& allowedMethods,
                       const QByteArrayList& skippedHeaders, HttpRequest* request, QString* why)
{
    // Sets the reason when the caller wants one and gives the false that every refusal returns.
    auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    // Upper case before the comparison, so allowedMethods must hold upper-case names: "put"
    // matches "PUT".
    const QByteArray verb = method(description).toUtf8().toUpper();
    if (!allowedMethods.contains(verb))
        return refuse(QStringLiteral("the method \"%1\" is not one that may be replayed here")
                          .arg(QString::fromUtf8(verb.left(16))));
    const QString address = url(description);
    const QUrl parsed(address, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || parsed.host().isEmpty() || hasLineBreakOrNul(address.toUtf8()))
        return refuse(QStringLiteral("the URL is not an http or https URL"));

    HttpHeaders headers;
    for (auto entry = description.constBegin(); entry != description.constEnd(); ++entry) {
        if (entry.key() == KeyMethod || entry.key() == KeyURL)
            continue;
        const QByteArray name = entry.key().toUtf8();
        const QByteArray value = entry.value().toString().toUtf8();
        // Checked before the skip below, so a malformed line refuses the request even under a
        // header name that would be left out.
        if (!isHeaderName(name) || hasLineBreakOrNul(value))
            return refuse(QStringLiteral("a header line of the request is malformed"));
        // Only the name from the description is lowered; skippedHeaders must hold lower-case
        // names.
        if (skippedHeaders.contains(name.toLower()))
            continue;
        headers.append({name, value});
    }
    // Written only after all checks have passed: a refused description leaves *request as it was.
    request->method = verb;
    request->url = address;
    request->headers = headers;
    return true;
}

} // namespace AuthRequest
