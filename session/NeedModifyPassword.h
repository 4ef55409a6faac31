#pragma once
// Readers of the user-info entries that the REST client puts into its server errors.
#include "session/DVError.h"

#include <QString>

// Always present in a server error of the REST client: true for the codes 401012, 401013 and 401017,
// where the server wants a new password.
inline const QString NSErrorNeedModifyPassword = QStringLiteral("NSErrorNeedModifyPassword");
// For 401020 (the account is locked): the remaining lock time the server sent.
inline const QString DVErrorKeyLockTime = QStringLiteral("lockTime");
// For the lock refusals 403175, 403176 and 403031: the name of the user who holds the lock.
inline const QString DVErrorKeyLockUser = QStringLiteral("lockUser");

namespace NeedModifyPassword {

// The bool under "NSErrorNeedModifyPassword"; false when absent.
bool needModifyPassword(const DVError& error);
// The "lockTime" entry as text; a null string when absent.
QString lockTime(const DVError& error);

} // namespace NeedModifyPassword
