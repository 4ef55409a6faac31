#pragma once
// The last line of a failing call that reports through an optional out-parameter:
//     return Failure::report(error, reason);
// stores the reason when the caller asked for one (the pointer may be null) and answers false.
#include <type_traits>
#include <utility>

namespace Failure {

template <typename Reason>
bool report(Reason* out, std::type_identity_t<Reason> reason)
{
    if (out)
        *out = std::move(reason);
    return false;
}

} // namespace Failure
