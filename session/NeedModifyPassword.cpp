/*
 * Reads single entries of an error's user info, turning an absent one into false or a null string.
 */
#include "session/NeedModifyPassword.h"

namespace NeedModifyPassword {

bool needModifyPassword(const DVError& error)
{
    return error.userInfo().value(NSErrorNeedModifyPassword).toBool();
}

QString lockTime(const DVError& error)
{
    const QVariant value = error.userInfo().value(DVErrorKeyLockTime);
    if (!value.isValid())
        return {};
    return value.toString();
}

} // namespace NeedModifyPassword
