#pragma once
// What the object-storage endpoints that take content (the PUT of a content or part, the POST of a
// completion) do before they serve a request: an injected fault that spoils it, and the check of its
// ready-signed URL.
#include "docserver/ApiReply.h"
#include "docserver/Fault.h"

#include <QString>
#include <optional>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib
struct ServerContext;

namespace ObjectRequestGate {

// Waits the fault's delay, then answers the request as the fault says (drop, error, notjson); true when
// it answered, so that the caller serves nothing.
bool answeredByFault(ServerContext& context, const httplib::Request& request, httplib::Response& response,
                     const std::optional<Fault>& fault);
// True when the URL's signature holds for the method and object; otherwise answers 403 and is false.
bool signatureHolds(ServerContext& context, const httplib::Request& request, httplib::Response& response,
                    const QString& method, const QString& key);

void jsonReply(httplib::Response& response, const ApiReply& reply);
void plainReply(httplib::Response& response, int status, const char* text);

} // namespace ObjectRequestGate
