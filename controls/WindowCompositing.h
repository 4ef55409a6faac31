#pragma once
// Whether the window system composites windows, so that a translucent window drawn above the others
// blends with them. Under X11 a compositing manager owns the selection "_NET_WM_CM_S<screen>"; without
// one a translucent window shows black where it is transparent. Wayland composites, but a client cannot
// put a window above the others. The offscreen platform draws each window on its own and counts as
// compositing. Asked anew at each call: a compositor may start or stop at any time. Main thread only.

namespace WindowCompositing {

bool translucentWindowsShowAboveOthers();

} // namespace WindowCompositing
