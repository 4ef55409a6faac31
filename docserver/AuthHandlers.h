#pragma once
// The "auth1" service: sign-in with an RSA-encrypted password or an outside ticket, token refresh,
// sign-out, the server configuration and the change of password.
class ServiceRouter;

namespace AuthHandlers {
void registerRoutes(ServiceRouter& router);
}
