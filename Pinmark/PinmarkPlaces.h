#pragma once
// Where the extension finds the rest of the system. The rules are the ones every Dorvane program follows,
// written again on GLib because no Qt may run inside the file manager: the volume at $HOME/Dorvane, the
// sockets in $XDG_RUNTIME_DIR/dorvane (else dorvane-<uid> in the temporary folder), the shared settings
// file "group.dorvane.ini" below <config home>/dorvane, as QSettings places it. Every function answers an
// absolute path, or an empty string when it cannot be determined (no absolute HOME).
#include <string>

namespace PinmarkPlaces {

std::string home();
std::string mountPath();
std::string configHome();
std::string runtimeDirectory();
// "test_socket" in the runtime folder.
std::string socketPath();
// The settings file that the programs share (QSettings, INI format, user scope "dorvane"/"group.dorvane").
std::string sharedSettingsPath();
// The folder of the install's resources (string tables): DORVANE_RESOURCE_DIR when absolute, else the
// folder the module was built for.
std::string resourceDirectory();

// Whether the path is the base folder itself or lies below it: "/a/bc" is not inside "/a/b".
bool isSameOrBelow(const std::string& path, const std::string& base);
// How many names the path has below the base (0 for the base itself); -1 when it is not inside it.
int depthBelow(const std::string& path, const std::string& base);

} // namespace PinmarkPlaces
