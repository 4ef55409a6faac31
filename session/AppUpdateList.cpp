/*
 * Keeps one flag in a per-user property list. Reading treats every failure as false, while writing
 * reads the stored dictionary first, changes the one key and replaces the file as a whole. Nothing
 * is cached or locked here, so two writers at the same time can each start from the same old
 * content and the later one wins.
 */
#include "session/AppUpdateList.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kShownUpdateWindow = QStringLiteral("ShownUpdateWindow");

} // namespace

QString AppUpdateList::path()
{
    const QString config = Paths::configHome();
    return config.isEmpty() ? QString() : config + QStringLiteral("/dorvane/AppUpdate.plist");
}

bool AppUpdateList::shownUpdateWindow()
{
    const QString file = path();
    const auto list = file.isEmpty() ? std::nullopt : PropertyList::readDictionary(file);
    return list && list->value(kShownUpdateWindow).toBool();
}

bool AppUpdateList::setShownUpdateWindow(bool shown)
{
    const QString file = path();
    if (file.isEmpty())
        return false;
    QVariantMap list;
    // A missing file starts from an empty dictionary; one that exists must be readable, as the
    // write below replaces all of it.
    if (QFileInfo::exists(file)) {
        const auto stored = PropertyList::readDictionary(file);
        if (!stored) {
            Log::write(QStringLiteral("ERROR: %1 is no property list; ShownUpdateWindow is not written").arg(file));
            return false;
        }
        list = *stored;
    }
    list.insert(kShownUpdateWindow, shown);
    QString error;
    if (!QDir().mkpath(QFileInfo(file).absolutePath()) || !PropertyList::writeAtomically(file, list, &error)) {
        Log::write(QStringLiteral("ERROR: %1 cannot be written: %2").arg(file, error));
        return false;
    }
    return true;
}
