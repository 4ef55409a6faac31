#include "app/RememberedAccount.h"

#include "app/UserDefaults.h"
#include "platform/Keychain.h"

RememberedAccount RememberedAccount::read()
{
    QSettings& defaults = UserDefaults::standardUserDefaults();
    RememberedAccount account;
    account.accountName_ = defaults.value(UserDefaultKeyAccountName).toString();
    account.autoLogin_ = defaults.value(UserDefaultKeyAutoLogin).toInt() == 1;
    return account;
}

bool RememberedAccount::remember(const QString& accountName, const QString& password, bool autoLogin, QString* error)
{
    if (!Keychain::write(RememberedAccountKeychainService, accountName, password,
                         QStringLiteral("Dorvane password of %1").arg(accountName), error))
        return false;
    QSettings& defaults = UserDefaults::standardUserDefaults();
    defaults.setValue(UserDefaultKeyAccountName, accountName);
    defaults.setValue(UserDefaultKeyAutoLogin, autoLogin ? 1 : 0);
    defaults.sync();
    return true;
}

bool RememberedAccount::password(QString& password, QString* error) const
{
    if (accountName_.isEmpty()) {
        if (error)
            *error = QStringLiteral("no account is remembered");
        return false;
    }
    std::optional<QString> secret;
    if (!Keychain::read(RememberedAccountKeychainService, accountName_, secret, error))
        return false;
    if (!secret) {
        if (error)
            *error = QStringLiteral("the keyring holds no password of %1").arg(accountName_);
        return false;
    }
    password = *secret;
    return true;
}
