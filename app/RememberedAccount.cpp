/*
 * Keeps one account split over two stores: name and automatic sign-in choice in the user defaults,
 * password in the keyring. The stored name joins them, since it is also the keyring account, so an
 * old name has to be read before it is replaced or removed. read moves a legacy password first,
 * and password then fetches the secret on request. Changes end with sync, so they are written out
 * at once.
 */
#include "app/RememberedAccount.h"

#include "app/UserDefaults.h"
#include "platform/Keychain.h"
#include "platform/Log.h"

namespace {

QString keyringLabel(const QString& accountName)
{
    return QStringLiteral("Dorvane password of %1").arg(accountName);
}

} // namespace

RememberedAccount RememberedAccount::read()
{
    migrateLegacyPassword();
    QSettings& defaults = UserDefaults::standardUserDefaults();
    RememberedAccount account;
    account.accountName_ = defaults.value(UserDefaultKeyAccountName).toString();
    // A missing choice reads as 0 and so as off.
    account.autoLogin_ = defaults.value(UserDefaultKeyAutoLogin).toInt() == 1;
    return account;
}

void RememberedAccount::migrateLegacyPassword()
{
    QSettings& defaults = UserDefaults::standardUserDefaults();
    // The key's presence is the sign that work is left; after a successful move this returns at
    // once.
    if (!defaults.contains(UserDefaultKeyEncryptPassword))
        return;
    const QString accountName = defaults.value(UserDefaultKeyAccountName).toString();
    if (!accountName.isEmpty()) {
        const QByteArray encoded = defaults.value(UserDefaultKeyEncryptPassword).toString().toLatin1();
        // Base64 first, then UTF-8: "YWJj" gives "abc".
        const QString password = QString::fromUtf8(QByteArray::fromBase64(encoded));
        QString error;
        if (!Keychain::write(RememberedAccountKeychainService, accountName, password, keyringLabel(accountName), &error)) {
            Log::write(QStringLiteral("WARRING: the earlier version's remembered password stays in the settings until "
                                      "the keyring takes it: %1").arg(error));
            // Leaves before the removal, so the password is not lost and the next read tries
            // again.
            return;
        }
    }
    defaults.remove(UserDefaultKeyEncryptPassword);
    defaults.sync();
}

void RememberedAccount::removePasswordOf(const QString& accountName)
{
    if (accountName.isEmpty())
        return;
    QString error;
    if (!Keychain::remove(RememberedAccountKeychainService, accountName, &error))
        Log::write(QStringLiteral("WARRING: the remembered password of %1 could not leave the keyring: %2").arg(accountName, error));
}

bool RememberedAccount::remember(const QString& accountName, const QString& password, bool autoLogin, QString* error)
{
    QSettings& defaults = UserDefaults::standardUserDefaults();
    const QString previous = defaults.value(UserDefaultKeyAccountName).toString();
    // The same name skips the removal. An empty previous name is ignored by removePasswordOf.
    if (previous != accountName)
        removePasswordOf(previous);
    if (!Keychain::write(RememberedAccountKeychainService, accountName, password, keyringLabel(accountName), error)) {
        // Never a name without its password: the account is not remembered at all.
        defaults.remove(UserDefaultKeyAccountName);
        defaults.setValue(UserDefaultKeyAutoLogin, 0);
        defaults.sync();
        return false;
    }
    // The name is stored only after the keyring has taken the password. A legacy copy is outdated
    // now and goes too.
    defaults.setValue(UserDefaultKeyAccountName, accountName);
    defaults.remove(UserDefaultKeyEncryptPassword);
    defaults.setValue(UserDefaultKeyAutoLogin, autoLogin ? 1 : 0);
    defaults.sync();
    return true;
}

void RememberedAccount::forget(bool autoLogin)
{
    QSettings& defaults = UserDefaults::standardUserDefaults();
    // Must come before the name is removed, as the name is what finds the keyring item.
    removePasswordOf(defaults.value(UserDefaultKeyAccountName).toString());
    defaults.remove(UserDefaultKeyAccountName);
    defaults.remove(UserDefaultKeyEncryptPassword);
    defaults.setValue(UserDefaultKeyAutoLogin, autoLogin ? 1 : 0);
    defaults.sync();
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
    // The read worked but found no item, unlike the failure above. In both cases the caller's
    // password is left untouched, and the sign-in window relies on that.
    if (!secret) {
        if (error)
            *error = QStringLiteral("the keyring holds no password of %1").arg(accountName_);
        return false;
    }
    password = *secret;
    return true;
}
