#pragma once
// Bare POSIX errors: the error number in the POSIX domain, without texts (an alert shows the C library's
// text for the number).
#include "session/DVError.h"

namespace ErrorPOSIX {

DVError errorWithPOSIXCode(int code);

} // namespace ErrorPOSIX
