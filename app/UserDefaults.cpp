#include "app/UserDefaults.h"

#include "platform/PrivateFiles.h"

#include <QFileInfo>

namespace {

// The file and its folder are made the user's alone before the first write: the settings' file is
// replaced at each write by one that keeps the mode of the one it replaces.
QSettings& openedPrivately()
{
    static QSettings defaults(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("dorvane"), QStringLiteral("Dorvane"));
    PrivateFiles::makeFolder(QFileInfo(defaults.fileName()).absolutePath());
    PrivateFiles::makeFile(defaults.fileName());
    return defaults;
}

} // namespace

QSettings& UserDefaults::standardUserDefaults()
{
    static QSettings& defaults = openedPrivately();
    return defaults;
}
