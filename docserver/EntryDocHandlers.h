#pragma once
// The "entrydoc" service: the libraries the caller may see, all or by document type, and the type of
// any document.
class ServiceRouter;

namespace EntryDocHandlers {
void registerRoutes(ServiceRouter& router);
}
