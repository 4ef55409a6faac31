#pragma once
// The account and configuration services of the authentication port: "user", "quota", "config",
// "redirect", "perm1" and "update".
class ServiceRouter;

namespace AccountHandlers {
void registerRoutes(ServiceRouter& router);
}
