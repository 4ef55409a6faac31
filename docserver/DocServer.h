#pragma once
// The local document server: the authentication service and the file service on two ports (HTTPS by
// default), with its state in SQLite and a folder of object files under the data folder. Tests start it
// in-process on free ports; the program docserver runs it for the demo.
//
//   DocServer server(DocServerOptions{...});
//   if (!server.start(&error)) ...;
//   server.authPort(); server.filePort(); server.caFilePath(); server.publicKeyPath();
//
// Tests reach its stores, its request log, its fault injector and its sessions directly; a test that runs
// it out of process uses the admin endpoint (AdminEndpoint.h) and the endpoint file it writes once it
// listens (<data>/endpoint.json: host, ports, scheme, CA file, public key, admin secret file, pid).
#include "docserver/DocServerOptions.h"

#include <QString>
#include <memory>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

struct ServerContext;
class AccountStore;
class DocumentStore;
class FaultInjector;
class LibraryMembers;
class LockStore;
class ObjectStorage;
class RequestLog;
class ServiceRouter;
class SessionStore;
class UrlSigner;

class DocServer {
public:
    explicit DocServer(const DocServerOptions& options);
    ~DocServer();
    DocServer(const DocServer&) = delete;
    DocServer& operator=(const DocServer&) = delete;

    // Prepares the data folder (keys, certificates, database), applies the seed file and starts both
    // services. False with a message when anything fails (a port in use, an unreadable key...).
    bool start(QString* error = nullptr);
    // Only prepares the data folder and applies the seed, without listening (for changes made from the
    // command line). start() does this itself.
    bool openData(QString* error = nullptr);
    // Stops both services and waits for requests in flight. Called by the destructor.
    void stop();
    bool isRunning() const;

    int authPort() const;
    int filePort() const;
    QString host() const;
    bool isHttps() const;
    // "https://127.0.0.1:<port>" of either service.
    QString authBaseUrl() const;
    QString fileBaseUrl() const;

    QString dataFolder() const;
    QString caFilePath() const;
    QString publicKeyPath() const;
    QString adminSecretPath() const;
    QString endpointFilePath() const;

    // Applies a seed (see SeedImporter.h) to the running server.
    bool applySeedFile(const QString& path, QString* error = nullptr);

    ServerContext& context();
    AccountStore& accounts();
    SessionStore& sessions();
    DocumentStore& documents();
    LibraryMembers& members();
    LockStore& locks();
    ObjectStorage& objects();
    UrlSigner& signer();
    FaultInjector& faults();
    RequestLog& requestLog();

private:
    bool listen(QString* error);
    void writeEndpointFile();

    std::unique_ptr<ServerContext> context_;
    std::unique_ptr<httplib::Server> authServer_;
    std::unique_ptr<httplib::Server> fileServer_;
    std::thread authThread_;
    std::thread fileThread_;
    std::vector<std::shared_ptr<ServiceRouter>> routers_;
    bool running_ = false;
    bool opened_ = false;
};
