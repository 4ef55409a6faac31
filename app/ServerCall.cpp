#include "app/ServerCall.h"

ServerCall::ServerCall(QWidget* window, QObject* owner) : QObject(owner), window_(window)
{
}

void ServerCall::begin()
{
    running_ = true;
    if (window_)
        window_->setCursor(Qt::BusyCursor);
    emit busyChanged(true);
}

bool ServerCall::end()
{
    running_ = false;
    if (!window_)
        return false;
    window_->unsetCursor();
    emit busyChanged(false);
    return true;
}
