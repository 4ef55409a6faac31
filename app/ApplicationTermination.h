#pragma once
// How a window controller quits the application: through the application delegate that owns it (its
// parent), so every quit runs the one quit path.
class QObject;

namespace ApplicationTermination {

void terminateFrom(QObject* controller);

} // namespace ApplicationTermination
