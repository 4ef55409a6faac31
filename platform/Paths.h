#pragma once
// Where things live on this platform. Every function answers an absolute path, or an empty string when
// it cannot be determined (no HOME and no XDG variable): callers then refuse to write, rather than fall
// back to a path relative to the current folder.
#include <QString>

namespace Paths {

// $XDG_DATA_HOME when absolute, else $HOME/.local/share. Stands in for the user's Library folder.
QString dataHome();
// $XDG_CONFIG_HOME when absolute, else $HOME/.config. User settings (QSettings INI files).
QString configHome();
// $XDG_CACHE_HOME when absolute, else $HOME/.cache. Stands in for the user's Caches folder.
QString cacheHome();
// The user's home folder ($HOME when absolute).
QString home();
// Folder for the system's Unix-domain sockets: $XDG_RUNTIME_DIR/dorvane, else dorvane-<uid> in the
// temporary folder. Made with mode 0700 (and checked to be the user's own) by ensureRuntimeDirectory().
QString runtimeDirectory();
bool ensureRuntimeDirectory();
// The mount point of the volume, $HOME/Dorvane; the one answer every program uses.
QString mountPath();
// The install's resource folder: share/dorvane next to the bin/ folder of the running program. The
// environment variable DORVANE_RESOURCE_DIR overrides it.
QString resourceDirectory();
QString resourcePath(const QString& name);
// The install folder the running program belongs to: the folder above its bin/ folder (the tree an
// update swaps). The environment variable DORVANE_INSTALL_DIR overrides it.
QString installDirectory();

} // namespace Paths
