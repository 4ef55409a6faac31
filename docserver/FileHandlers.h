#pragma once
// The "file" service of the file port: paths of names, information by path, delete, rename, move, free
// names, and "osdownload", which hands out a ready-signed request for the file's content.
class ServiceRouter;

namespace FileHandlers {
void registerRoutes(ServiceRouter& router);
}
