#pragma once
// The "autolock" service of the authentication port: the locks a client takes on documents an Office
// program holds open. A lock belongs to the session that took it; the same user's other sessions are
// told the user holds it ("lockerid" is then the user's own id) and may release it.
class ServiceRouter;

namespace AutoLockHandlers {
void registerRoutes(ServiceRouter& router);
}
