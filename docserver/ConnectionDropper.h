#pragma once
// Cuts the connection a request came on, so the client sees it drop before any reply byte (an injected
// fault). The HTTP library does not hand out the socket, so it is found by its two ends.
namespace httplib {
struct Request;
}

namespace ConnectionDropper {

// True when the connection was found and shut down.
bool drop(const httplib::Request& request);

} // namespace ConnectionDropper
