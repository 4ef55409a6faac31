#pragma once
// The REST front of one port: "POST /v1/<service>?method=<method>" (and "/v1/ping") to the handler of
// that method. Every call goes the same way: into the request log, past the fault injector, through the
// session check for signed-in methods, to the handler; errors come back as JSON error replies.
#include "docserver/ApiCall.h"
#include "docserver/ApiReply.h"

#include <QHash>
#include <functional>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

struct ServerContext;
struct Fault;

class ServiceRouter {
public:
    using Handler = std::function<ApiReply(const ApiCall&)>;

    enum class Access { Open, SignedIn };

    // port: "auth" or "file".
    ServiceRouter(ServerContext& context, const QString& port) : context_(context), port_(port) {}

    // replyIsArray: the method answers a JSON array, so its errors come as an array of one error object.
    void add(const QString& service, const QString& method, Access access, Handler handler, bool replyIsArray = false);
    // The same for a handler that takes the server's context.
    using ContextHandler = ApiReply (*)(ServerContext&, const ApiCall&);
    void add(const QString& service, const QString& method, Access access, ContextHandler handler,
             bool replyIsArray = false);
    // A method whose body is not JSON (a multipart upload): the handler reads ApiCall::rawBody.
    void addRawBody(const QString& service, const QString& method, Access access, ContextHandler handler);
    void install(httplib::Server& server);

private:
    struct Route {
        Access access;
        Handler handler;
        bool replyIsArray;
        bool rawBody = false;
    };

    void keepMultipartBodyRaw(httplib::Request& request, const QString& service);
    void handle(const httplib::Request& request, httplib::Response& response, const QString& service);
    ApiReply dispatch(const httplib::Request& request, const QString& service, const QString& method,
                      const Route* route, const QByteArray& body);
    void write(httplib::Response& response, const ApiReply& reply, bool replyIsArray, const Fault* fault);
    static void sendEndlessBody(httplib::Response& response);

    ServerContext& context_;
    QString port_;
    QHash<QString, Route> routes_;
};
