#pragma once
// The completion of a multi-part upload in object storage: "POST /v1/object/<key>?expires=..&signature=.."
// with the header lines that "oscompleteupload" handed out and its completion body (the parts in order
// with their tags). Every part of the upload from 1 on must be named once, with the tag its PUT was
// answered with; the parts are then joined in order into the upload's object, whose length must be the
// one announced at "osinitmultiupload". Answers 200 with {"etag", "length"} of the joined content; 403
// for a wrong or expired signature; 409 when the parts or tags do not match; 403014 when the upload has
// ended.
//
// Faults: target "object.post": error, delay, drop, notjson; refusecompletion answers 409 as for a tag
// that does not match.
namespace httplib {
class Server;
}
struct ServerContext;

namespace ObjectCompletion {
void install(httplib::Server& server, ServerContext& context);
}
