#pragma once
// The catalogue of errors the system reports to the user. Each builder makes a new error in the POSIX
// domain with a fixed code and its texts from the string tables: the description (an alert's message) and,
// for some, the recovery suggestion (an alert's informative text, user-info key
// NSLocalizedRecoverySuggestionErrorKey). Arguments fill the texts' "%@" placeholders in order.
// errorForErrorList() gives a server error code the user text of the tables "Messages" and "BackUpMessages".
// No state: safe from any thread.
#include "session/DVError.h"

#include <cerrno>

// A failure of the client that has no POSIX number of its own.
inline constexpr qint64 DVErrorCodeGeneric = 9999;
// The file system's "operation not permitted".
inline constexpr qint64 DVErrorCodeForbidden = EPERM;
// The file system's "operation cancelled" (Linux ECANCELED).
inline constexpr qint64 DVErrorCodeCancelled = ECANCELED;

namespace ErrorMessage {

// Without texts.
DVError errorForForbiden();
DVError errorForOperationCancel();

// Client-side conditions (default table).
DVError errorForNetDown();
DVError errorForNetBreak();
DVError errorForNetDownWhenDownload();
DVError errorForDownload();
DVError errorForVirtualPath();
DVError errorForInvalidPath();
DVError errorForDownloadInvalidPathName(const QString& path);
DVError errorForUploadInvalidPathName(const QString& path);
DVError errorForBadPermissionsName(const QString& folderName);
DVError errorForInvalidName();
DVError errorForDeleteBadPermissionsName(const QString& folderName);
DVError errorForDownloadBadPermissionsName(const QString& folderName);
DVError errorForAddFavoriteToVirtualEntry(const QString& folderName);
DVError errorForDisableClient();
DVError errorForDeleteFileOutbox();
DVError errorForRanameFileOutbox();
DVError errorForMoveFileOutbox();
DVError errorForOperateUploadfileForbiden();

// Frozen account or document (default table).
DVError errorForUploadUserFrozen();
DVError errorForUploadDocFrozen();
DVError errorForRenameUserFrozen();
DVError errorForRenameDocFrozen();
DVError errorForRenameDocForbidden();
DVError errorForMoveUserFrozen();
DVError errorForMoveDocFrozen();
DVError errorForCreateUserFrozen();
DVError errorForCreateDocFrozen();

// Locks and file formats (table "DVError", some descriptions from the default table).
DVError errorForLockRenameFile(const QString& fileName, const QString& lockUser);
DVError errorForLockRemoveFile(const QString& fileName, const QString& lockUser);
DVError errorForLockMoveFile(const QString& fileName, const QString& lockUser);
DVError errForRenameFileTypeForbidden(const QString& fileName);
DVError errForUploadDocTypeBanned(const QString& fileName);
DVError errorForUploadDocSizeLimit(const QString& fileName, const QString& size);

// Real-name authentication (table "DVError"): 403179 the user, 403180 the document's creator.
DVError errorForUserNotAuthenticateUpload();
DVError errForCreateDocNotAuthenticateUpload();
DVError errorForUserNotAuthenticateRename();
DVError errorForCreateDocNotAuthenticateRename();
DVError errorForUserNotAuthenticateCreate();
DVError errorForCreateDocNotAuthenticateCreate();
DVError errForUserNotAuthenticateMove();
DVError errorForCreateDocNotAuthenticateMove();

// The error's code, in decimal, looked up in "Messages" and then in "BackUpMessages" (an entry equal to
// its key counts as missing): a new server-domain error with the same code and only that text, or the
// given error unchanged when neither table knows the code. Whatever the given error's domain; its other
// user info is not carried over.
DVError errorForErrorList(const DVError& error);

// A request that got no usable reply (a transport failure: no connection, a time-out, a rejected
// certificate; or a reply that is not JSON): a catalogue error in the user's language that says which,
// with the network suggestion. Any other error comes back unchanged. The raw text is the caller's to log.
DVError errorForFailedRequest(const DVError& error);

} // namespace ErrorMessage
