#pragma once
// The "favorites" service of the file port: add, delete, check (whose reply is a JSON array)
// and list (the local server's own: the caller's favourites with their paths).
class ServiceRouter;

namespace FavoriteHandlers {
void registerRoutes(ServiceRouter& router);
}
