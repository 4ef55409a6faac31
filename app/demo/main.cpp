// dorvane-demo-account: stores what the demo's Dorvane starts with, as the server-settings and sign-in
// windows would: the server settings and the remembered account with automatic sign-in in Dorvane's user
// defaults, the password, read from standard input (never the command line), in the keyring. With the
// account's user id it also answers the disk service's clear-cache reminder with "do not ask again", so
// the demo keeps its cache between runs (the automatic alerts would otherwise clear it at every quit).
//   dorvane-demo-account HOST AUTH_PORT FILE_PORT ACCOUNT [USER_ID] < password
#include "app/RememberedAccount.h"
#include "app/UserDefaults.h"
#include "session/DVClearCacheInformation.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 5 && arguments.size() != 6) {
        std::fprintf(stderr, "usage: dorvane-demo-account HOST AUTH_PORT FILE_PORT ACCOUNT [USER_ID] < password\n");
        return 2;
    }
    QTextStream input(stdin);
    const QString password = input.readLine();
    if (password.isEmpty()) {
        std::fprintf(stderr, "dorvane-demo-account: no password on standard input\n");
        return 2;
    }
    QSettings& defaults = UserDefaults::standardUserDefaults();
    defaults.setValue(UserDefaultKeyServerID, arguments[1]);
    defaults.setValue(UserDefaultKeyAuthport, arguments[2]);
    defaults.setValue(UserDefaultKeyFileport, arguments[3]);
    QString error;
    if (!RememberedAccount::remember(arguments[4], password, true, &error)) {
        std::fprintf(stderr, "dorvane-demo-account: the password cannot be stored: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    if (arguments.size() == 6)
        DVClearCacheInformation::defaultClearCacheInformation().updateClearCacheShowFlag(true, arguments[5]);
    defaults.sync();
    return defaults.status() == QSettings::NoError ? 0 : 1;
}
