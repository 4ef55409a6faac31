#pragma once
// Whether the desktop has a tray that can show the status item now: a StatusNotifierWatcher on the session
// bus with a host registered, or (under X11) an XEmbed tray manager owning "_NET_SYSTEM_TRAY_S<screen>".
// Asked anew at each call, so a tray that starts after the application is seen; Qt's own answer is
// taken only once this one holds, since Qt keeps its first answer for the rest of the process. Main
// thread only.

namespace TrayHost {

bool isPresent();

} // namespace TrayHost
