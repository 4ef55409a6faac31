/*
 * Sorts the server's error codes into those that end the session and those with an error text of
 * their own, and formats the byte limit that one of these texts shows.
 */
#include "upload/UploadFailureCodes.h"

#include "session/ErrorMessage.h"

#include <QLocale>

namespace UploadFailureCodes {

bool endsSession(qint64 code)
{
    return code == 401001 || code == 401036 || code == 401033 || code == 404027;
}

DVError errorFor(const DVError& serverError, const QVariantMap& reply, const QString& fileName,
                 const std::function<QString()>& targetFolderName)
{
    switch (serverError.code()) {
    case 403002:
        return ErrorMessage::errorForBadPermissionsName(targetFolderName());
    case 403171:
        return ErrorMessage::errorForUploadUserFrozen();
    case 403172:
        return ErrorMessage::errorForUploadDocFrozen();
    case 403181:
        return ErrorMessage::errForUploadDocTypeBanned(fileName);
    case 403070:
    {
        // Servers send "detail" with every error, often empty: only a limit it names is shown.
        const QVariantMap detail = reply.value(QStringLiteral("detail")).toMap();
        // Without a named limit the case breaks out to the error list below, instead of showing a
        // limit of 0 bytes.
        if (detail.contains(QStringLiteral("file_limit_size")))
            return ErrorMessage::errorForUploadDocSizeLimit(
                fileName, binaryByteCount(detail.value(QStringLiteral("file_limit_size")).toLongLong()));
        break;
    }
    case 403180:
        return ErrorMessage::errForCreateDocNotAuthenticateUpload();
    default:
        break;
    }
    return ErrorMessage::errorForErrorList(serverError);
}

QString binaryByteCount(qint64 bytes)
{
    // Returning here guarantees that the loop below runs at least once, so unit is never -1 when
    // it indexes the table.
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    static const char* units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = double(bytes);
    int unit = -1;
    // 1572864 is divided twice, giving 1.5 and "MB". The bound on unit stops at PB, the last
    // entry, however large the value.
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    // The C locale always writes a point, which the ".0" test relies on: 4096 gives "4.0" and then
    // "4 KB". Rounding can reach the next unit's size, as 1048575 gives "1024 KB".
    QString number = QLocale::c().toString(value, 'f', 1);
    if (number.endsWith(QStringLiteral(".0")))
        number.chop(2);
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace UploadFailureCodes
