/*
 * Gives a window a title-only frame, makes it refuse close requests and Escape, and paints it
 * near-white; setting the flags hides a visible window, so apply belongs before showing.
 */
#include "app/UpdateWindowLook.h"

#include "app/ControllerWindow.h"

#include <QPalette>

namespace UpdateWindowLook {

void apply(ControllerWindow* window)
{
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window->setShouldClose([] { return false; });
    window->setIgnoresEscape(true);
    QPalette background = window->palette();
    background.setColor(QPalette::Window, QColor(252, 252, 250));
    window->setPalette(background);
    window->setAutoFillBackground(true);
}

} // namespace UpdateWindowLook
