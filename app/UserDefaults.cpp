/*
 * Every caller shares one function-local static settings object, which lives until the process
 * exits.
 */
#include "app/UserDefaults.h"

QSettings& UserDefaults::standardUserDefaults()
{
    static QSettings defaults(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("dorvane"), QStringLiteral("Dorvane"));
    return defaults;
}
