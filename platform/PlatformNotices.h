#pragma once
// Qt's window-system plugins (offscreen, minimal, some Wayland shells) warn each time a program asks for
// a feature they lack ("This plugin does not support raise()", "... propagateSizeHints()", "... setting
// window opacity"). Nothing is wrong then, and hundreds of such lines bury what matters in a terminal
// or a failed test's output. This filter drops exactly those notices; every other message goes on to the
// handler that was there before.
namespace PlatformNotices {

// Installs the filter once per process; later calls do nothing. Call before the QGuiApplication exists.
void silenceMissingFeatureNotices();

} // namespace PlatformNotices
