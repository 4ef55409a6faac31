#pragma once
// The ping with which the server-settings window decides where leaving it leads: a POST without body to
// "/v1/ping" on the authentication port of a stored server, 8 seconds, any reply counts. Blocks the
// calling thread.
#include <QString>

namespace ServerPing {

inline constexpr int timeoutSeconds = 8;

bool authPortAnswers(const QString& address, const QString& authPort, const QString& filePort);

} // namespace ServerPing
