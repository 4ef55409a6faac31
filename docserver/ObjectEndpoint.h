#pragma once
// The object-storage endpoint of the file port: "GET /v1/object/<key>?expires=..&signature=.." with
// the header lines of the ready-signed request. It answers the whole object (200), or one range of it
// when the request has a "Range" header (206 with "Content-Range"; 416 when the range lies outside the
// object). The content streams from the object file; nothing is read into memory whole. An expired or
// wrong signature gets 403.
namespace httplib {
class Server;
}
struct ServerContext;

namespace ObjectEndpoint {
void install(httplib::Server& server, ServerContext& context);
}
