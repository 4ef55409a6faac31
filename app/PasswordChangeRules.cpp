#include "app/PasswordChangeRules.h"

#include "session/ErrorMessage.h"
#include "session/Localization.h"

namespace {

QString defaultText(const QString& key)
{
    return Localization::text(LocalizationDefaultTable, key);
}

const QString kMessages = QStringLiteral("Messages");

constexpr int kCloseAfterSuccessMs = 1000;
constexpr int kCloseAfterLockMs = 2000;

} // namespace

namespace PasswordChangeRules {

QString inputFault(const QString& oldPassword, const QString& newPassword, const QString& confirmation)
{
    if (oldPassword.isEmpty())
        return defaultText(QStringLiteral("旧密码不能为空。"));
    if (newPassword.isEmpty())
        return defaultText(QStringLiteral("新密码不能为空。"));
    if (confirmation.isEmpty())
        return defaultText(QStringLiteral("确认新密码不能为空。"));
    if (newPassword != confirmation)
        return defaultText(QStringLiteral("两次输入的密码不一致。"));
    if (newPassword == oldPassword)
        return defaultText(QStringLiteral("新密码不能和旧密码相同。"));
    return {};
}

Outcome outcomeOf(const std::optional<DVError>& failure)
{
    if (!failure)
        return {defaultText(QStringLiteral("修改成功")), kCloseAfterSuccessMs, true};
    if (failure->domain() != DVServerErrorDomain) {
        const DVError shown = ErrorMessage::errorForFailedRequest(*failure);
        return {shown.localizedDescription(), 0, false};
    }
    switch (failure->code()) {
    case 401035:
        return {Localization::text(kMessages, QStringLiteral("401035")), 0, false};
    case 401003:
        return {Localization::text(kMessages, QStringLiteral("401003")), 0, false};
    case 401026:
        return {Localization::text(kMessages, QStringLiteral("401026")), 0, false};
    case 401020:
        return {defaultText(QStringLiteral("账号已被锁定。")), kCloseAfterLockMs, false};
    default:
        return {defaultText(QStringLiteral("新密码不符合要求。")), 0, false};
    }
}

} // namespace PasswordChangeRules
