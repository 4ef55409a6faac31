#pragma once
// Dorvane's user defaults: one INI file of its own, <config home>/dorvane/Dorvane.ini. The server
// settings ("ServerID", "Authport", "Fileport", port texts) are written by the server-settings window
// and read at start-up; "AccountName" and "AutoLogin" (1 or 0) are the remembered account of the sign-in
// window, whose password lives in the keyring (RememberedAccount). The file is 0600 and its folder 0700
// from the first write on. Main thread only.
#include <QSettings>
#include <QString>

inline const QString UserDefaultKeyServerID = QStringLiteral("ServerID");
inline const QString UserDefaultKeyAuthport = QStringLiteral("Authport");
inline const QString UserDefaultKeyFileport = QStringLiteral("Fileport");
inline const QString UserDefaultKeyAccountName = QStringLiteral("AccountName");
inline const QString UserDefaultKeyAutoLogin = QStringLiteral("AutoLogin");

class UserDefaults {
public:
    // The defaults of the process, opened on first use.
    static QSettings& standardUserDefaults();
};
