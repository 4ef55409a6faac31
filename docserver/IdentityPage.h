#pragma once
// A stand-in for an outside identity service, on the authentication port, for a server that names an
// identity-service id ("thirdPartyId") but no page of its own ("thirdPartyAuthServer"). It is what a
// browser engine in the client meets when the user signs in by ticket:
//
//   GET  /idp/login?service=dorvane   a plain HTML form (no script needed): field id="username" and a
//                                     password field, posted back to the same URL
//   POST /idp/login                   checks account and password as "getnew" does (failures count towards
//                                     the lock); 302 to /idp/done?ticket=<t> with a one-use ticket for
//                                     "getbythirdparty", or the form again with the reason
//   GET  /idp/done?ticket=<t>         a landing page; it names the user in a hidden field id="username"
//
// Each request goes into the request log as service "idp" (the ticket and the password left out).
#include <QString>

namespace httplib {
class Server;
}

struct ServerContext;

namespace IdentityPage {

// Whether the server offers this page: an identity-service id without a page of its own.
bool isOffered(const ServerContext& context);

// "authServer" of the server configuration: the configured page, or this one's
// "https://<host>:<auth port>/idp/login?service=dorvane" when it is offered.
QString authServer(const ServerContext& context);

// Adds the page's routes to the authentication port when it is offered.
void install(httplib::Server& server, ServerContext& context);

} // namespace IdentityPage
