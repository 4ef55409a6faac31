#pragma once
// The error value that the operations behind the mounted volume hand back to the volume layer: a domain,
// a code and a text for the log. The layer turns it into the one error number the kernel gets.
#include <QMetaType>
#include <QString>
#include <QtGlobal>

// The POSIX error domain: its codes are Linux error numbers. The same text as the system's own error
// values use (session/DVError.h), so an error value passed down to the volume keeps its meaning.
inline const QString FileSystemPOSIXErrorDomain = QStringLiteral("NSPOSIXErrorDomain");

struct FileSystemError {
    QString domain;
    qint64 code = 0;
    QString description;

    // True for the value nobody filled in ("no error").
    bool isNull() const { return domain.isEmpty(); }

    static FileSystemError posix(int code, const QString& description = {});
    // Stores posix(code, description) in *error when the caller passed one and answers false.
    static bool fail(FileSystemError* error, int code, const QString& description);
    // The POSIX error of the calling thread's current errno.
    static FileSystemError posixFromErrno();

    // One line for the log: domain, code and text.
    QString debugDescription() const;
};

Q_DECLARE_METATYPE(FileSystemError)

// The error number the kernel gets for an operation's failure: the code of a POSIX-domain error when it
// is a Linux error number (1 to 999); anything else (no error value, server codes, transport errors, the
// generic 9999, a code out of range) gets the operation's default, so no foreign code reaches a program
// as a meaningless errno. ENOSYS is never passed on either: the kernel would take it as "this operation
// does not exist" and stop calling it for the rest of the mount.
int errnoForError(const FileSystemError& error, int defaultErrno);
