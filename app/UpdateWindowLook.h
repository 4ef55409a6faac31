#pragma once
// The look the update prompt and the progress window share: a title without window buttons, no way to
// close them from the window manager or with Escape, and the near-white background.
class ControllerWindow;

namespace UpdateWindowLook {

void apply(ControllerWindow* window);

} // namespace UpdateWindowLook
