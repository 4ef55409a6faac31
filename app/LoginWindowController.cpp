#include "app/LoginWindowController.h"

#include "app/AppNotifications.h"
#include "app/RememberedAccount.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "session/DVNetworking.h"

LoginWindowController::LoginWindowController(QObject* parent)
    : WindowControllerStandIn(QStringLiteral("LoginWindowController"), parent)
{
}

void LoginWindowController::showLoginWindowAutoLoginIfNeeded(bool allowAutoLogin)
{
    QPointer<LoginWindowController> self(this);
    Dispatch::mainAsync([self, allowAutoLogin] {
        if (!self)
            return;
        self->note(QStringLiteral("showLoginWindowAutoLoginIfNeeded: %1").arg(allowAutoLogin ? "YES" : "NO"));
        if (allowAutoLogin)
            self->autoLogin();
    });
}

void LoginWindowController::autoLogin()
{
    const RememberedAccount account = RememberedAccount::read();
    if (account.accountName().isEmpty() || !account.autoLogin()) {
        note(QStringLiteral("no remembered account with automatic sign-in"));
        return;
    }
    QString password, error;
    if (!account.password(password, &error)) {
        note(QStringLiteral("automatic sign-in without a password: %1").arg(error));
        return;
    }
    std::optional<DVError> failure;
    DVNetworking::sharedNetworking().loginWithAccountName(account.accountName(), password,
                                                          [&failure](const std::optional<DVError>& e) { failure = e; });
    if (failure) {
        note(QStringLiteral("automatic sign-in failed: %1").arg(failure->localizedDescription()));
        return;
    }
    NotificationCenter::defaultCenter().postNotificationName(NotificationLoginSuccess);
}
