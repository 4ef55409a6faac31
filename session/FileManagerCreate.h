#pragma once
// Making folders and empty files. Each operation answers whether the wanted item exists when it returns.
// A folder where a file is wanted, or a file where a folder is wanted, is never removed: the operation
// answers false. An empty path is refused. Failures are logged as "ERROR:" lines with the path.
// No state: safe from any thread.
#include <QString>

namespace FileManagerCreate {

// True at once when a folder exists; otherwise makes it with every missing parent.
bool createDirectoryIfNotExist(const QString& path);
// True at once when something that is not a folder exists (its contents are kept); otherwise makes the
// parent folder and an empty file.
bool createFileIfNotExist(const QString& path);
// Removes what is there when it is not a folder, then makes an empty file (parent folder made when missing).
bool createFileAlwaysReplace(const QString& path);
// Removes the folder at the path with its contents when there is one, then makes an empty folder.
bool createDirectoryAlwaysReplace(const QString& path);

} // namespace FileManagerCreate
