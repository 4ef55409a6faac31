#pragma once
// SIGTERM and SIGINT as a call on the main loop: the handler only writes a byte into a pipe, which a
// socket notifier of the main loop reads, so the program's quit path runs as ordinary main-thread code.
// Install once, on the main thread, with the application object made.
#include <functional>

namespace QuitSignals {

// False when the pipe or the handlers cannot be set up.
bool install(std::function<void()> onQuitSignal);

} // namespace QuitSignals
