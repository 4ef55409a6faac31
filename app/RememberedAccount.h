#pragma once
// The account the sign-in window remembers: its name and the automatic sign-in choice in the user
// defaults, its password in the keyring (service "com.valcrest.dorvane.password", the account name as
// the keyring account), never in a file.
#include <QString>

inline const QString RememberedAccountKeychainService = QStringLiteral("com.valcrest.dorvane.password");

class RememberedAccount {
public:
    // What the defaults hold now.
    static RememberedAccount read();
    // Stores name, choice and password; false, with the reason, when the keyring refuses.
    static bool remember(const QString& accountName, const QString& password, bool autoLogin, QString* error = nullptr);

    QString accountName() const { return accountName_; }
    bool autoLogin() const { return autoLogin_; }
    // The remembered password; false, with the reason, when there is none or the keyring cannot be asked.
    bool password(QString& password, QString* error = nullptr) const;

private:
    QString accountName_;
    bool autoLogin_ = false;
};
