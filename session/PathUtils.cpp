/*
 * Answers questions about a path, nearly all from a single stat call; constant() looks at the
 * string alone.
 */
#include "session/PathUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <limits>
#include <sys/stat.h>

namespace PathUtils {
namespace {

// stat(2) follows symbolic links, as the tests of this file want.
bool statPath(const QString& path, struct stat& info)
{
    if (path.isEmpty())
        return false;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

bool exist(const QString& path)
{
    struct stat info {};
    return statPath(path, info);
}

bool existFile(const QString& path)
{
    struct stat info {};
    // Pipes, sockets and devices count as files too.
    return statPath(path, info) && !S_ISDIR(info.st_mode);
}

bool existDirectory(const QString& path)
{
    struct stat info {};
    return statPath(path, info) && S_ISDIR(info.st_mode);
}

bool hidden(const QString& path)
{
    if (!exist(path))
        return false;
    // The name of what the path names, also for "." and "dir/.." forms.
    const QString name = QFileInfo(QDir::cleanPath(QFileInfo(path).absoluteFilePath())).fileName();
    return name.startsWith(QLatin1Char('.'));
}

quint64 size(const QString& path)
{
    struct stat info {};
    // The maximum marks failure, since 0 is a valid size for an empty file.
    if (!statPath(path, info))
        return std::numeric_limits<quint64>::max();
    if (S_ISDIR(info.st_mode))
        return 0;
    return quint64(info.st_size);
}

bool constant(const QString& path)
{
    // "/a/b" counts 1 + 2 = 3 and is constant; "/a/b/c" counts 4 and is not. Doubled or trailing
    // slashes add nothing, because empty parts are skipped.
    int components = path.startsWith(QLatin1Char('/')) ? 1 : 0;
    components += int(path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size());
    return components < 4;
}

} // namespace PathUtils
