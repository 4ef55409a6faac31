#pragma once
// The object-storage endpoint of the file port: "GET /v1/object/<key>?expires=..&signature=.." with
// the header lines of the ready-signed request. It answers the whole object (200), or one range of it
// when the request has a "Range" header (206 with "Content-Range"; 416 when the range lies outside the
// object). The content streams from the object file; nothing is read into memory whole. An expired or
// wrong signature gets 403.
#include <QString>

namespace httplib {
class Server;
struct Response;
}
struct ServerContext;

namespace ObjectEndpoint {
void install(httplib::Server& server, ServerContext& context);

// Streams [offset, offset + length) of the object file as the reply's body. With shortBody the stream
// stops halfway and the connection closes, though the headers announced the whole length.
void streamFile(httplib::Response& response, const QString& path, qint64 offset, qint64 length, bool shortBody = false);
}
