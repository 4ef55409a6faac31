#pragma once
// File operations of the cache: private folders (0700) and files (0600), a file made only where nothing
// is, a file replaced whole through a temporary file and a rename, and positioned writes. No state: safe
// from any thread. Failures are logged with the path and answer false.
#include "platform/PrivateFiles.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace CacheFiles {

inline constexpr unsigned privateFolderMode = PrivateFiles::folderMode;
inline constexpr unsigned privateFileMode = PrivateFiles::fileMode;

// Makes the folder (and missing parents) when it is not there and gives it mode 0700.
bool makePrivateFolder(const QString& path);
// Makes a new empty file, mode 0600, failing when anything exists at the path (so an entry is never
// replaced). errnoOut (may be nullptr) gets the cause.
bool createNewFile(const QString& path, int* errnoOut = nullptr);
// Makes a new folder, mode 0700, failing when anything exists at the path.
bool createNewFolder(const QString& path, int* errnoOut = nullptr);
// Writes the data to a temporary file beside the path (mode 0600) and renames it over the path, so a
// reader sees the old or the new content, never a part.
bool writeAtomically(const QString& path, const QByteArray& data);
// Writes the data at the offset of the existing file (it is not made when missing). errnoOut gets the cause.
bool writeAt(const QString& path, qint64 offset, const QByteArray& data, int* errnoOut = nullptr);
// Removes a file or an empty folder; true when nothing is left at the path.
bool removeFile(const QString& path);
// The size of the regular file at the path; -1 when there is none.
qint64 fileSize(const QString& path);
// True when a regular file is at the path (links not followed).
bool isRegularFile(const QString& path);

} // namespace CacheFiles
