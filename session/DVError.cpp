/*
 * Stores the four values of an error unchanged and derives its texts on request.
 * localizedDescription falls through its sources until one gives a text, and debugDescription
 * prints that same result, so log and alert agree. Equality compares the stored values, not the
 * derived text.
 */
#include "session/DVError.h"

#include <QStringList>
#include <cstring>

namespace {

// The C library's text for an error number; strerror_r keeps it safe from any thread.
QString posixText(qint64 code)
{
    // strerror_r takes an int. Without this check the cast would wrap 4294967298 to 2 and name an
    // unrelated error.
    if (code < 0 || code > 0x7fffffff)
        return QStringLiteral("Unknown error %1").arg(code);
    char buffer[256] = {};
    // This form of strerror_r returns the text's address, which may lie outside buffer, so the
    // returned pointer is the one to read.
    const char* text = strerror_r(int(code), buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
}

} // namespace

DVError::DVError(const QString& domain, qint64 code, const QString& description, const QVariantMap& userInfo)
    : domain_(domain), code_(code), description_(description), userInfo_(userInfo)
{
}

DVError DVError::localError(qint64 code, const QString& text)
{
    return DVError(NSPOSIXErrorDomain, code, text, {{NSLocalizedDescriptionKey, text}});
}

QString DVError::localizedDescription() const
{
    if (!description_.isEmpty())
        return description_;
    const QString fromUserInfo = userInfo_.value(NSLocalizedDescriptionKey).toString();
    if (!fromUserInfo.isEmpty())
        return fromUserInfo;
    if (domain_ == NSPOSIXErrorDomain)
        return posixText(code_);
    // A default-made error ends here too, with an empty domain and code 0.
    return QStringLiteral("The operation couldn’t be completed. (%1 error %2.)").arg(domain_).arg(code_);
}

QString DVError::localizedRecoverySuggestion() const
{
    return userInfo_.value(NSLocalizedRecoverySuggestionErrorKey).toString();
}

QVariantMap DVError::toVariantMap() const
{
    return {
        {QStringLiteral("domain"), domain_},
        {QStringLiteral("code"), code_},
        {QStringLiteral("description"), description_},
        {QStringLiteral("userInfo"), userInfo_},
    };
}

QString DVError::debugDescription() const
{
    QStringList entries;
    for (auto it = userInfo_.cbegin(); it != userInfo_.cend(); ++it)
        entries << it.key() + QLatin1Char('=') + it.value().toString();
    // The message and the entries go in through one arg call, so a "%4" inside the message is not
    // taken for a placeholder.
    return QStringLiteral("Error Domain=%1 Code=%2 \"%3\" UserInfo={%4}")
        .arg(domain_)
        .arg(code_)
        .arg(localizedDescription(), entries.join(QStringLiteral(", ")));
}

bool DVError::operator==(const DVError& other) const
{
    return domain_ == other.domain_ && code_ == other.code_ && description_ == other.description_
           && userInfo_ == other.userInfo_;
}
