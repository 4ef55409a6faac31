#pragma once
// The client update on the authentication port: GET /<updateDownloadPath> answers the configured archive
// file with its length. Fault target "update": "error" (the status, a text body), "notjson" (an HTML page
// with 200), "shortbody" (the full length announced, the connection closed halfway), "drop".
namespace httplib {
class Server;
}

struct ServerContext;

namespace UpdateDownload {

// Adds the route when both the download path and the archive file are configured.
void install(httplib::Server& server, ServerContext& context);

} // namespace UpdateDownload
