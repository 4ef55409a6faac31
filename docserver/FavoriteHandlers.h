#pragma once
// The "favorites" service of the file port: add, delete, and check (whose reply is a JSON array).
class ServiceRouter;

namespace FavoriteHandlers {
void registerRoutes(ServiceRouter& router);
}
