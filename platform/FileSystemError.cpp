/*
 * Builds error values in the POSIX domain, prints them for the log and reduces them to a single
 * error number.
 */
#include "platform/FileSystemError.h"

#include "platform/Failure.h"

#include <cerrno>

FileSystemError FileSystemError::posix(int code, const QString& description)
{
    return FileSystemError{FileSystemPOSIXErrorDomain, code, description};
}

bool FileSystemError::fail(FileSystemError* error, int code, const QString& description)
{
    return Failure::report(error, posix(code, description));
}

FileSystemError FileSystemError::posixFromErrno()
{
    // Call it directly after the failing call, before another one can change errno.
    return posix(errno);
}

QString FileSystemError::debugDescription() const
{
    QString line = QStringLiteral("Error Domain=%1 Code=%2").arg(domain).arg(code);
    if (!description.isEmpty())
        line += QStringLiteral(" \"%1\"").arg(description);
    return line;
}

int errnoForError(const FileSystemError& error, int defaultErrno)
{
    if (error.domain != FileSystemPOSIXErrorDomain)
        return defaultErrno;
    // With a default of 5, code 2 passes as 2, while 0 and 9999 both become 5.
    if (error.code < 1 || error.code > 999 || error.code == ENOSYS)
        return defaultErrno;
    return int(error.code);
}
