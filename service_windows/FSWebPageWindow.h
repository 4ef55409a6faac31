#pragma once
// The disk service's web-page windows as its commands open them (share, preview, favourites): each one
// a new FSWindowController that deletes itself when closed. install() makes these the windows the
// commands get.
#include "Diskmere/DVWebPageWindow.h"

#include <QPointer>

class FSWindowController;

class FSWebPageWindow final : public DVWebPageWindow {
public:
    void showWebViewWindow(const QString& page, const QString& docid, const QString& name) override;
    void closeWindow() override;

    // The window while it is open; nullptr before the page is asked for and after it closed.
    FSWindowController* controller() const { return controller_; }

    static void install();

private:
    QPointer<FSWindowController> controller_;
};
