#pragma once
// Cuts the connection a request came on, so the client sees it drop before any reply byte (an injected
// fault). The HTTP library does not hand out the socket, so it is found by its two ends.
namespace httplib {
struct Request;
}

namespace ConnectionDropper {

// True when the connection was found and shut down.
bool drop(const httplib::Request& request);

// Shuts down every connection of this process accepted on the local port (the listening socket is left
// alone); answers how many. A stopping server uses it so that connections the clients keep open end now,
// rather than when they would have timed out.
int dropAllOnPort(int localPort);

} // namespace ConnectionDropper
