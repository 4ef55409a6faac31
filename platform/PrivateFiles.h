#pragma once
// The programs' own data (the sign-in record, the settings, the item store, the cache) is the user's
// alone: its folders are 0700 and its files 0600, whatever the umask, and files or folders made with a
// wider mode by an earlier version are narrowed when they are next used. Only what belongs to the user
// running the program is changed; a link is never followed into something else.
#include <QString>

class QSettings;

namespace PrivateFiles {

inline constexpr unsigned folderMode = 0700;
inline constexpr unsigned fileMode = 0600;

// Makes the folder and any missing parent (each 0700), and narrows the folder to 0700. With ownRoot, a
// folder at or above the path that belongs to the programs, every folder from ownRoot down to the path
// is narrowed too. False when the path is no folder afterwards.
bool makeFolder(const QString& path, const QString& ownRoot = {});

// Narrows an existing file to 0600; true when it is 0600 now or does not exist.
bool restrictFile(const QString& path);

// Makes an empty file of mode 0600 when none is there, else narrows the existing one.
bool makeFile(const QString& path);

// Writes the settings out and narrows their file to 0600 and its folder to 0700.
void keepPrivate(QSettings& settings);

} // namespace PrivateFiles
