/*
 * Forwards show and close requests to one controller window, built on demand and reused while it
 * exists.
 */
#include "service_windows/FSWebPageWindow.h"

#include "service_windows/FSWindowController.h"

void FSWebPageWindow::showWebViewWindow(const QString& page, const QString& docid, const QString& name)
{
    // The window deletes itself after closing and the QPointer then reads null, so a later request
    // builds a new one.
    if (!controller_) {
        controller_ = new FSWindowController;
        controller_->setAttribute(Qt::WA_DeleteOnClose);
    }
    controller_->showWebViewWindow(page, docid, name);
}

void FSWebPageWindow::closeWindow()
{
    if (controller_)
        controller_->closeWindow();
}

void FSWebPageWindow::install()
{
    DVWebPageWindow::install([] { return std::make_shared<FSWebPageWindow>(); });
}
