/*
 * Builds locations by joining strings; the model lookup is the one function here that also asks
 * the file system. Support paths grow in layers: the data home, then the shared folder, then one
 * fixed component. An unknown data home passes through the layers as an empty string, so testing
 * the final path for empty is enough.
 */
#include "session/DVPathIndicator.h"

#include "platform/Paths.h"

#include <QFileInfo>

namespace {

// Joins as path components, one "/" between them; an empty base stays empty (no relative paths).
QString appendComponent(const QString& base, const QString& component)
{
    // Without this check an empty base and "BACKUP" would give "/BACKUP", a path at the root of
    // the file system.
    if (base.isEmpty())
        return {};
    return base.endsWith(QLatin1Char('/')) ? base + component : base + QLatin1Char('/') + component;
}

QString inApplicationSupport(const QString& component)
{
    return appendComponent(DVPathIndicator::pathForApplicationSupport(), component);
}

} // namespace

QString DVPathIndicator::pathForDorvaneVolume() { return Paths::mountPath(); }

QString DVPathIndicator::applicationSupportDirectoryFixed() { return Paths::dataHome(); }

QString DVPathIndicator::applicationSupportDirectory()
{
    // Every program shares one base here; there is no per-program container to choose between.
    return applicationSupportDirectoryFixed();
}

QString DVPathIndicator::pathForApplicationSupport()
{
    return appendComponent(applicationSupportDirectory(), QStringLiteral("com.valcrest.dorvane"));
}

QString DVPathIndicator::pathForCoreDataStorage() { return inApplicationSupport(QStringLiteral("COREDATA")); }

QString DVPathIndicator::pathForCoreDataModel(const QString& name)
{
    // An empty name would otherwise ask for a resource called just ".momd".
    if (name.isEmpty())
        return {};
    const QString path = Paths::resourcePath(name + QStringLiteral(".momd"));
    // Existence is tested at the moment of the call, and a folder counts as well as a file.
    return QFileInfo::exists(path) ? path : QString();
}

QString DVPathIndicator::pathForBackup() { return inApplicationSupport(QStringLiteral("BACKUP")); }

QString DVPathIndicator::pathForGlobeInformation() { return inApplicationSupport(QStringLiteral("dorvane.globe")); }

QString DVPathIndicator::pathForDownloadFileInformation()
{
    return inApplicationSupport(QStringLiteral("download.info"));
}

QString DVPathIndicator::pathForclearCachePlist() { return inApplicationSupport(QStringLiteral("clearCache.plist")); }

QString DVPathIndicator::categoryNameWithType(quint64 type)
{
    // The numbers match the results of Descriptor::docType(), whose 0 for an unknown kind falls to
    // the default.
    switch (type) {
    case 1:
        return DirectoryNameMyDocuments;
    case 2:
        return DirectoryNameGroupDocuments;
    case 3:
        return DirectoryNameLibraries;
    case 4:
        return DirectoryNameSharedDocuments;
    case 5:
        return DirectoryNameArchiveLibraries;
    default:
        return {};
    }
}
