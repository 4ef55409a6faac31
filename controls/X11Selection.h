#pragma once
// Whether an X11 manager selection of the application's screen ("<prefix><screen number>", such as
// "_NET_WM_CM_S0" of a compositing manager) has an owner now. False on any other platform. Main thread
// only (it uses the application's own X connection).
#include <QByteArray>

namespace X11Selection {

bool isOwned(const QByteArray& prefix);

} // namespace X11Selection
