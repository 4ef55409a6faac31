#pragma once
// Path arithmetic on display paths and cache paths, as the item store writes them: "/" separates the
// components, a leading "/" is a component of its own, repeated and trailing separators are ignored.
#include <QString>
#include <QStringList>

namespace PathComponents {

// "/a/b" -> ("/", "a", "b"); "a/b" -> ("a", "b"); "" -> ().
QStringList pathComponents(const QString& path);
// "/a/b" -> "b"; "/" -> "/"; "" -> "".
QString lastPathComponent(const QString& path);
// "/a/b" -> "/a"; "/a" -> "/"; "/" -> "/"; "a" -> "".
QString stringByDeletingLastPathComponent(const QString& path);
// The text after the last "." of the last component; "" when there is none, or the only "." starts it.
QString pathExtension(const QString& path);
// "/" + "a" -> "/a"; "/x" + "a" -> "/x/a"; "" + "a" -> "a".
QString stringByAppendingPathComponent(const QString& path, const QString& component);
// Whether a component of the path is "." or "..": such a path, from outside, could name another item
// than the one it seems to name, and is refused.
bool hasDotComponent(const QString& path);

} // namespace PathComponents
