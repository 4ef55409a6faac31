#pragma once
// The object-storage endpoint for uploads: "PUT /v1/object/<key>?expires=..&signature=.." with the header
// lines of the ready-signed request that "osbeginupload" (the whole content) or "osuploadpart" (one part
// of a multi-part upload, "&partnumber=N") handed out. The body streams into the object file under a
// temporary name and appears whole, only when its length is right: the one announced at the begin for a
// whole content, at most the upload's length for a part. Answers 200 with an "ETag" (the MD5 of the body
// in hexadecimal, quoted); 403 for an expired or wrong signature; a JSON error reply (404006 no such
// upload, 400000 a body of a wrong length, 403014 a part of an upload that has ended) otherwise.
//
// Faults: target "object.put" (with the document's docid) spoils PUT requests: error, delay, drop,
// notjson; noetag and lowercaseetag store the body and answer without the tag or with the header "etag".
namespace httplib {
class Server;
}
struct ServerContext;

namespace ObjectUpload {
void install(httplib::Server& server, ServerContext& context);
}
