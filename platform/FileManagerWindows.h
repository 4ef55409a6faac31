#pragma once
// The folders shown in the file manager's windows. Nautilus publishes them on the session bus as the
// property "OpenWindowsWithLocations" (a{sas}: window -> location URIs) of the interface
// org.freedesktop.FileManager1 at /org/freedesktop/FileManager1. The property is read without starting a
// file manager and with a short time-out; a file manager that is not running or does not publish it
// gives no folders. Safe from any thread.
#include <QStringList>

namespace FileManagerWindows {

inline constexpr int kDefaultTimeoutMs = 1000;

// The local folders of every window, in the order the property gives them, each ending in "/"; locations
// that are no local folder (trash, recent, network places) are left out.
QStringList openFolderPaths(int timeoutMs = kDefaultTimeoutMs);

} // namespace FileManagerWindows
