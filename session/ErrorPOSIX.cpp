/*
 * Puts an error number into the POSIX domain without checking it.
 */
#include "session/ErrorPOSIX.h"

namespace ErrorPOSIX {

DVError errorWithPOSIXCode(int code) { return DVError(NSPOSIXErrorDomain, code); }

} // namespace ErrorPOSIX
