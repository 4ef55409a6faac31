/*
 * Holds one parentless window, made lazily, and logs the requests made of it.
 */
#include "app/WindowControllerStandIn.h"

#include "platform/Log.h"

WindowControllerStandIn::WindowControllerStandIn(const QString& name, QObject* parent)
    : QObject(parent), name_(name)
{
}

WindowControllerStandIn::~WindowControllerStandIn()
{
    // The window has no parent, so it is deleted here; the QPointer is null if it was destroyed
    // earlier.
    delete window_;
}

QWidget* WindowControllerStandIn::window()
{
    if (!window_) {
        window_ = new QWidget;
        window_->setWindowTitle(name_);
        window_->resize(400, 300);
    }
    return window_;
}

void WindowControllerStandIn::showWindow()
{
    note(QStringLiteral("showWindow"));
}

void WindowControllerStandIn::close()
{
    note(QStringLiteral("close"));
    // Closing before the first window() call makes no window.
    if (window_)
        window_->hide();
}

void WindowControllerStandIn::note(const QString& request) const
{
    Log::write(QStringLiteral("NOTE: %1 is not available yet: %2").arg(name_, request));
}
