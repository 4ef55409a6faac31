#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace Paths {
namespace {

QString absoluteEnvironmentPath(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}

QString xdgFolder(const char* variable, const char* fallbackBelowHome)
{
    const QString explicitPath = absoluteEnvironmentPath(variable);
    if (!explicitPath.isEmpty())
        return explicitPath;
    const QString homeFolder = home();
    return homeFolder.isEmpty() ? QString() : homeFolder + QLatin1Char('/') + QLatin1String(fallbackBelowHome);
}

QString programFolder()
{
    // QCoreApplication may not exist yet (or at all, in small tools); /proc/self/exe always does.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return exe.isEmpty() ? QCoreApplication::applicationDirPath() : QFileInfo(exe).absolutePath();
}

} // namespace

QString home() { return absoluteEnvironmentPath("HOME"); }

QString dataHome() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }

QString configHome() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }

QString cacheHome() { return xdgFolder("XDG_CACHE_HOME", ".cache"); }

QString runtimeDirectory()
{
    const QString runtime = absoluteEnvironmentPath("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/dorvane");
    // Qt answers an empty temporary path when TMPDIR names a folder that does not exist; the socket folder
    // would then land at the root of the file system.
    QString temporary = QDir::tempPath();
    if (!QDir::isAbsolutePath(temporary))
        temporary = QStringLiteral("/tmp");
    return QDir::cleanPath(temporary) + QStringLiteral("/dorvane-%1").arg(getuid());
}

bool ensureRuntimeDirectory()
{
    const QByteArray path = QFile::encodeName(runtimeDirectory());
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    // In a shared temporary folder somebody else may have made the folder first: use it only when it is ours.
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return false;
    if ((info.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

QString mountPath()
{
    const QString homeFolder = home();
    return homeFolder.isEmpty() ? QString() : homeFolder + QStringLiteral("/Dorvane");
}

QString resourceDirectory()
{
    const QString overridden = absoluteEnvironmentPath("DORVANE_RESOURCE_DIR");
    if (!overridden.isEmpty())
        return overridden;
    return QDir::cleanPath(programFolder() + QStringLiteral("/../share/dorvane"));
}

QString resourcePath(const QString& name) { return resourceDirectory() + QLatin1Char('/') + name; }

QString installDirectory()
{
    const QString overridden = absoluteEnvironmentPath("DORVANE_INSTALL_DIR");
    if (!overridden.isEmpty())
        return QDir::cleanPath(overridden);
    return QDir::cleanPath(programFolder() + QStringLiteral("/.."));
}

} // namespace Paths
