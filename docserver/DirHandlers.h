#pragma once
// The "dir" service of the file port: list, create, delete, rename, move and free names of folders.
class ServiceRouter;

namespace DirHandlers {
void registerRoutes(ServiceRouter& router);
}
