// Whether a file-manager window shows an item's folder: the folders of the open windows are compared
// with the item's display path, one window after the other.
#include "Diskmere/DVFileSystemCoordinator.h"
#include "Diskmere/ServiceController.h"

#include "platform/FileManagerWindows.h"
#include "platform/Paths.h"
#include "store/PathComponents.h"

using PathComponents::pathComponents;
using PathComponents::stringByDeletingLastPathComponent;

bool DVFileSystemCoordinator::checkIfNeedChangeBadge(const QString& path)
{
    const ServiceController* controller = ServiceController::existingController();
    const QString mountPath = controller ? controller->mountPath() : Paths::mountPath();
    return checkIfNeedChangeBadgeInWindows(path, currentFinderWindowFilepath(), mountPath);
}

bool DVFileSystemCoordinator::checkIfNeedChangeBadgeInWindows(const QString& path, const QStringList& windows,
                                                              const QString& mountPath)
{
    const QString itemFolder = stringByDeletingLastPathComponent(path);
    const qsizetype itemDepth = pathComponents(path).size();
    for (const QString& window : windows) {
        // Only folders of the volume count: the mount point itself or a path below it ("/home/u/Dorvane2"
        // merely starts with the same letters).
        if (window != mountPath + QLatin1Char('/') && !window.startsWith(mountPath + QLatin1Char('/')))
            continue;
        QString shown = window.mid(mountPath.size());
        shown.chop(1); // the trailing "/"
        const qsizetype depth = pathComponents(shown).size() - itemDepth;
        // A window on a folder two or more levels above the item ends the search.
        if (depth < -1)
            return false;
        if (depth == -1 && shown == itemFolder)
            return true;
        if (depth == 0 && stringByDeletingLastPathComponent(shown) == itemFolder)
            return true;
        if (depth > 0) {
            QString above = shown;
            for (qsizetype i = 0; i < depth + 1; ++i)
                above = stringByDeletingLastPathComponent(above);
            if (above == itemFolder)
                return true;
        }
    }
    return false;
}

QStringList DVFileSystemCoordinator::currentFinderWindowFilepath() const
{
    return FileManagerWindows::openFolderPaths();
}
