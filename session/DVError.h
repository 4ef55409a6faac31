#pragma once
// The error value of the whole system: a domain, a signed code, a description and further user info.
// Failing operations hand one out through a DVError* out-parameter or a completion; "no error" is an
// empty std::optional<DVError> (or an untouched out-parameter) at the call sites.
#include <QString>
#include <QVariantMap>
#include <QtGlobal>

// Local failures of the client: POSIX error numbers (Linux values), the generic 9999, or the server code
// a local check stands for.
inline const QString NSPOSIXErrorDomain = QStringLiteral("NSPOSIXErrorDomain");
// Failures the document server answered with an "errcode".
inline const QString DVServerErrorDomain = QStringLiteral("com.valcrest");

// User-info keys of the texts an alert shows.
inline const QString NSLocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");
inline const QString NSLocalizedRecoverySuggestionErrorKey = QStringLiteral("NSLocalizedRecoverySuggestion");

class DVError {
public:
    DVError() = default;
    DVError(const QString& domain, qint64 code, const QString& description = {}, const QVariantMap& userInfo = {});
    // A failure found on this side (no server reply): POSIX domain, the text as description and as the
    // user info's description, so every alert shows it.
    static DVError localError(qint64 code, const QString& text);

    QString domain() const { return domain_; }
    qint64 code() const { return code_; }
    // The description given when the error was made (empty when none was).
    QString description() const { return description_; }
    QVariantMap userInfo() const { return userInfo_; }

    // The text an alert shows as its message: the description, else the user info's description entry,
    // else the platform's text for the code (strerror for the POSIX domain).
    QString localizedDescription() const;
    // The alert's informative text; empty when the error has none.
    QString localizedRecoverySuggestion() const;

    // domain, code, description and user info as a dictionary (nested errors in user info, logs).
    QVariantMap toVariantMap() const;
    // One line for the log: Error Domain=<domain> Code=<code> "<description>" UserInfo={key=value, ...}.
    QString debugDescription() const;

    bool operator==(const DVError& other) const;
    bool operator!=(const DVError& other) const { return !(*this == other); }

private:
    QString domain_;
    qint64 code_ = 0;
    QString description_;
    QVariantMap userInfo_;
};
