#pragma once
// The account the sign-in window remembers: its name and the automatic sign-in choice in the user
// defaults, its password in the keyring (service "com.valcrest.dorvane.password", the account name as
// the keyring account), never in a file or a log line. A name is only ever remembered together with its
// password: when the keyring does not take the password, nothing of the account is kept.
#include <QString>

inline const QString RememberedAccountKeychainService = QStringLiteral("com.valcrest.dorvane.password");
// Earlier versions kept the password in the defaults as Base64 of its UTF-8 text.
inline const QString UserDefaultKeyEncryptPassword = QStringLiteral("EncryptPassword");

class RememberedAccount {
public:
    // What the defaults hold now. A legacy password found in the defaults is moved into the keyring item
    // of the remembered account first; it leaves the defaults only once the keyring took it (or when no
    // account is remembered, so there is nowhere to move it).
    static RememberedAccount read();
    // Stores name, choice and password. A previously remembered other account's password leaves the
    // keyring. False, with the reason, when the keyring refuses: then no account is remembered at all.
    static bool remember(const QString& accountName, const QString& password, bool autoLogin, QString* error = nullptr);
    // Removes the remembered name and its password (and a legacy password) and stores the choice.
    static void forget(bool autoLogin);

    QString accountName() const { return accountName_; }
    bool autoLogin() const { return autoLogin_; }
    // The remembered password; false, with the reason, when there is none or the keyring cannot be asked.
    bool password(QString& password, QString* error = nullptr) const;

private:
    static void migrateLegacyPassword();
    static void removePasswordOf(const QString& accountName);

    QString accountName_;
    bool autoLogin_ = false;
};
