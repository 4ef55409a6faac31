#pragma once
// The extension's log: one line per event to syslog with the ident "Pinmark", and the same line appended
// to the file DORVANE_LOG_FILE names, when it names one. Callable from any thread.
#include <string>

namespace PinmarkLog {

void write(const std::string& line);

} // namespace PinmarkLog
