#pragma once
// Control of a running server for tests that run it out of process: "POST /v1/admin?method=<m>" on the
// file port. It answers only connections from the loopback address that carry the admin secret (the
// file <data>/admin_secret, mode 0600) in the header "X-Dorvane-Admin".
//
// Methods: "addfault" (a fault as JSON), "clearfaults", "faults", "requestlog", "clearrequestlog",
// "expiretoken" and "revoketoken" ({"tokenid"}), "revokeuser" ({"account"}), "issueticket"
// ({"account"}, answers {"ticket"}).
namespace httplib {
class Server;
}
struct ServerContext;

namespace AdminEndpoint {
void install(httplib::Server& server, ServerContext& context);
}
