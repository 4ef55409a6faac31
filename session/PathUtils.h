#pragma once
// Tests on a string that holds a file-system path. Symbolic links are followed. No state: safe from any
// thread.
#include <QString>
#include <QtGlobal>

namespace PathUtils {

// Something (file or folder) exists at the path.
bool exist(const QString& path);
// Something that is not a folder exists at the path.
bool existFile(const QString& path);
// A folder exists at the path.
bool existDirectory(const QString& path);
// Something exists at the path and is hidden. On Linux a name is hidden when it starts with "."; there is
// no hidden flag in the file system.
bool hidden(const QString& path);
// The size in bytes of the file at the path; 0 for a folder; all bits set when nothing exists there.
quint64 size(const QString& path);
// The path has fewer than 4 components, the leading "/" counting as one: the root, a category folder and
// an entry directly inside a category on the volume, where nothing may be created.
bool constant(const QString& path);

} // namespace PathUtils
