#pragma once
// The shake of a window that refused its input: the window's position swings twice by 0.06 of its width
// to the left and right and comes back to where it was, over 0.3 seconds. Where windows cannot place
// themselves (Wayland) nothing moves.
class QWidget;

namespace WindowShake {

inline constexpr int durationMs = 300;

// Starts the shake; a shake already running on the window is finished first, so the window always
// ends at the position it had before the first one.
void shakeWindow(QWidget* window);
// Whether this display lets a window move itself.
bool windowsCanMoveThemselves();

} // namespace WindowShake
