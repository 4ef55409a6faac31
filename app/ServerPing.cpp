/*
 * Sends one blocking request to a server and reduces the result to yes or no.
 */
#include "app/ServerPing.h"

#include "platform/HttpTransport.h"
#include "session/DVNetworking.h"
#include "session/RestUrl.h"

namespace ServerPing {

bool authPortAnswers(const QString& address, const QString& authPort, const QString& filePort)
{
    HttpRequest request;
    // Both ports decide on HTTPS, but only the authentication port is contacted. An empty URL
    // counts as no answer.
    request.url = RestUrl::ping(DVNetworking::isHttpsServer(authPort, filePort), address, authPort);
    if (request.url.isEmpty())
        return false;
    request.connectTimeoutSeconds = timeoutSeconds;
    request.idleTimeoutSeconds = timeoutSeconds;
    return HttpTransport::perform(request).ok();
}

} // namespace ServerPing
