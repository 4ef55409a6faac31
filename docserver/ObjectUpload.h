#pragma once
// The object-storage endpoint for uploads: "PUT /v1/object/<key>?expires=..&signature=.." with the header
// lines of the ready-signed request that "osbeginupload" handed out. The body streams into the object
// file under a temporary name and appears whole, only when its length is the one announced at the
// begin. Answers 200 with an "ETag" (the MD5 of the content in hexadecimal); 403 for an expired or wrong
// signature; a JSON error reply (404006 no such upload, 400000 a body of another length) otherwise.
//
// Faults: target "object.put" (with the document's docid) spoils PUT requests: error, delay, drop,
// notjson.
namespace httplib {
class Server;
}
struct ServerContext;

namespace ObjectUpload {
void install(httplib::Server& server, ServerContext& context);
}
