/*
 * Splits paths into components and joins them again, without touching the file system. The
 * last-component, parent and extension functions all build on pathComponents, so they share its
 * handling of extra separators.
 */
#include "store/PathComponents.h"

namespace PathComponents {

QStringList pathComponents(const QString& path)
{
    QStringList components;
    if (path.startsWith(QLatin1Char('/')))
        components << QStringLiteral("/");
    // Skipping empty parts drops doubled and trailing separators: "/a//b/" gives "/", "a", "b".
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        components << part;
    return components;
}

QString lastPathComponent(const QString& path)
{
    const QStringList components = pathComponents(path);
    return components.isEmpty() ? QString(QLatin1String("")) : components.last();
}

QString stringByDeletingLastPathComponent(const QString& path)
{
    QStringList components = pathComponents(path);
    if (components.isEmpty())
        return QStringLiteral("");
    if (components.size() == 1)
        return components.first() == QLatin1String("/") ? QStringLiteral("/") : QStringLiteral("");
    components.removeLast();
    // Rejoining from the components also tidies the result: "/a//b/c/" gives "/a/b".
    QString joined;
    for (const QString& component : std::as_const(components))
        joined = stringByAppendingPathComponent(joined, component);
    return joined;
}

QString pathExtension(const QString& path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 marks a hidden name, not an extension: ".profile" gives "", "a.tar.gz"
    // gives "gz".
    if (dot <= 0 || name == QLatin1String("/"))
        return QStringLiteral("");
    return name.mid(dot + 1);
}

QString stringByAppendingPathComponent(const QString& path, const QString& component)
{
    // Appending "/" adds nothing, except to an empty path, where it becomes the root that a
    // rejoined absolute path starts from.
    if (path.isEmpty() || component == QLatin1String("/"))
        return path.isEmpty() ? component : path;
    return path.endsWith(QLatin1Char('/')) ? path + component : path + QLatin1Char('/') + component;
}

bool hasDotComponent(const QString& path)
{
    // Whole components are compared, so "..a" and "a..b" pass.
    for (const QStringView component : QStringView(path).split(QLatin1Char('/'))) {
        if (component == QLatin1String(".") || component == QLatin1String(".."))
            return true;
    }
    return false;
}

} // namespace PathComponents
