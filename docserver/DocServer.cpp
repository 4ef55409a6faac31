/*
 * Runs the two HTTP services of the server on one shared ServerContext. start() opens the state on
 * disk with openData(), then listen() builds both servers, installs their handlers, binds both
 * ports and starts one listening thread for each. Connections are handed to worker pools, whose
 * requests reach the stores through the context. stop() undoes this in reverse, ending with the
 * database, and also cleans up after a start() that failed half way. The context is made in the
 * constructor and outlives each start and stop, so references to its stores stay valid for the
 * life of the DocServer.
 */
#include "docserver/DocServer.h"

#include "docserver/AccountHandlers.h"
#include "docserver/AdminEndpoint.h"
#include "docserver/AuthHandlers.h"
#include "docserver/AutoLockHandlers.h"
#include "docserver/ConnectionDropper.h"
#include "docserver/DirHandlers.h"
#include "docserver/EntryDocHandlers.h"
#include "docserver/FavoriteHandlers.h"
#include "docserver/LinkHandlers.h"
#include "docserver/FileContentHandlers.h"
#include "docserver/FileHandlers.h"
#include "docserver/IdentityPage.h"
#include "docserver/UpdateDownload.h"
#include "docserver/Identifiers.h"
#include "docserver/ObjectEndpoint.h"
#include "docserver/ObjectUpload.h"
#include "docserver/MultipartHandlers.h"
#include "docserver/ObjectCompletion.h"
#include "docserver/SecretFile.h"
#include "docserver/SeedImporter.h"
#include "docserver/ServerContext.h"
#include "docserver/ServiceRouter.h"
#include "docserver/TlsIdentity.h"
#include "docserver/UploadHandlers.h"
#include "docserver/WebView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <csignal>
#include <httplib.h>
#include <sys/socket.h>

namespace {

// The count is for one server: each port gets its own queue and so its own pool. A kept-alive
// connection occupies its worker even while it is idle, so this is also the number of connections
// one port serves at the same time.
constexpr int workerThreads = 32;

// The workers' queue: a connection's work (its TLS handshake first) waits while the server is stalled.
class StallingTaskQueue : public httplib::TaskQueue {
public:
    explicit StallingTaskQueue(ServerContext& context) : context_(context), pool_(workerThreads) {}
    void enqueue(std::function<void()> work) override
    {
        // The wait happens on the worker and not on the thread that accepts connections, so
        // connections are still accepted and queued during a stall.
        pool_.enqueue([this, work = std::move(work)] {
            context_.waitWhileStalled();
            work();
        });
    }
    // Joins the workers, so one still held in waitWhileStalled() would delay it; stop() calls
    // signalStop() before it stops the servers.
    void shutdown() override { pool_.shutdown(); }

private:
    ServerContext& context_;
    httplib::ThreadPool pool_;
};

// Must run before the server is bound, because the socket options are applied when the listening
// socket is made. The queue factory keeps a reference to the context, and the library takes
// ownership of the queue it returns.
void configure(httplib::Server& server, ServerContext& context)
{
    // Enough workers that long-lived client connections (the client keeps them open) never starve a
    // new one.
    server.new_task_queue = [&context] { return new StallingTaskQueue(context); };
    // The timeouts are in seconds. A client that sends nothing for 30 seconds, or has made 1000
    // requests on one connection, gives its worker back and has to connect again.
    server.set_keep_alive_timeout(30);
    server.set_keep_alive_max_count(1000);
    server.set_read_timeout(60);
    server.set_write_timeout(300);
    // Whole-file uploads ("osbeginupload", then one PUT of the content) stream to disk and may be as
    // large as a file; the limit only stops bodies no client sends.
    server.set_payload_max_length(size_t(64) * 1024 * 1024 * 1024);
    // Replies go out at once: with Nagle's algorithm each ranged reply of a kept-alive connection waits
    // for the client's delayed acknowledgement (about 40 ms a request). Accepted sockets take the
    // setting from the listening one.
    server.set_tcp_nodelay(true);
    // Only SO_REUSEADDR: the library's default also sets SO_REUSEPORT, which would let a second server
    // share a port in use instead of failing to start.
    server.set_socket_options([](socket_t socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Last resort for an exception that leaves a handler. The exception is not looked at, so the
    // client gets the same general reply whatever went wrong inside.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        const ApiReply reply = ApiReply::error(500000, QStringLiteral("服务器内部错误。"), QStringLiteral("internal error"));
        response.status = reply.httpStatus;
        response.set_content(reply.toBytes().toStdString(), "application/json; charset=utf-8");
    });
}

} // namespace

DocServer::DocServer(const DocServerOptions& options) : context_(std::make_unique<ServerContext>(options)) {}

DocServer::~DocServer()
{
    stop();
}

// Calling it on a running server does nothing and succeeds. After stop() it can be called again:
// the database is reopened and the seed file applied once more.
bool DocServer::start(QString* error)
{
    if (running_)
        return true;
    {
        std::lock_guard guard(context_->stopMutex);
        context_->stopping = false;
    }
    // A client that goes away mid-reply must not take the process down with it.
    std::signal(SIGPIPE, SIG_IGN);
    // openData() comes first because listen() needs the data folder for the certificates and the
    // handlers need open stores. On failure stop() releases whatever was already made; error keeps
    // the message of the step that failed.
    if (!openData(error) || !listen(error)) {
        stop();
        return false;
    }
    running_ = true;
    writeEndpointFile();
    return true;
}

// Each step returns at its first failure, and opened_ is set only at the very end, so a failed
// attempt is repeated from the beginning by the next call. When it has already succeeded, start()
// passes through here without applying the seed a second time.
bool DocServer::openData(QString* error)
{
    if (opened_)
        return true;
    const QString data = context_->options.dataFolder;
    if (data.isEmpty()) {
        if (error)
            *error = QStringLiteral("no data folder given");
        return false;
    }
    if (!QDir().mkpath(data)) {
        if (error)
            *error = QStringLiteral("cannot make the data folder %1").arg(data);
        return false;
    }
    // Only the owner may enter the folder, since the admin secret and the keys lie in it.
    QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!context_->database.open(data + QStringLiteral("/docserver.sqlite"), error)
        || !context_->objects.open(data + QStringLiteral("/objects"), error)
        || !context_->passwordKey.loadOrCreate(data, error) || !context_->signer.loadOrCreate(data, error))
        return false;
    const auto secret = SecretFile::readOrCreate(adminSecretPath(), [] { return Identifiers::randomHex(32).toLatin1(); },
                                                 error);
    if (!secret)
        return false;
    // Trimmed so that a line break at the end of the file does not count as part of the secret.
    context_->adminSecret = secret->trimmed();
    // Comes after the stores are open, because the importer writes through the context.
    if (!context_->options.seedFile.isEmpty() && !SeedImporter::applyFile(*context_, context_->options.seedFile, error))
        return false;
    opened_ = true;
    return true;
}

bool DocServer::listen(QString* error)
{
    const DocServerOptions& options = context_->options;
    if (options.https) {
        TlsIdentity identity;
        if (!identity.loadOrCreate(context_->options.dataFolder + QStringLiteral("/tls"), options.host, error))
            return false;
        // The encoded paths are kept in variables because constData() points into them; the
        // servers read both files while they are constructed, so identity may go out of scope
        // afterwards.
        const QByteArray certificate = QFile::encodeName(identity.serverCertificatePath());
        const QByteArray key = QFile::encodeName(identity.serverKeyPath());
        authServer_ = std::make_unique<httplib::SSLServer>(certificate.constData(), key.constData());
        fileServer_ = std::make_unique<httplib::SSLServer>(certificate.constData(), key.constData());
    } else {
        authServer_ = std::make_unique<httplib::Server>();
        fileServer_ = std::make_unique<httplib::Server>();
    }
    // With HTTPS a server is invalid when its certificate or key could not be loaded; a plain
    // server counts as valid from the start.
    if (!authServer_->is_valid() || !fileServer_->is_valid()) {
        if (error)
            *error = QStringLiteral("cannot set up HTTPS with the server certificate");
        return false;
    }
    configure(*authServer_, *context_);
    configure(*fileServer_, *context_);

    auto authRouter = std::make_shared<ServiceRouter>(*context_, QStringLiteral("auth"));
    AuthHandlers::registerRoutes(*authRouter);
    AccountHandlers::registerRoutes(*authRouter);
    EntryDocHandlers::registerRoutes(*authRouter);
    AutoLockHandlers::registerRoutes(*authRouter);
    authRouter->install(*authServer_);
    IdentityPage::install(*authServer_, *context_);
    UpdateDownload::install(*authServer_, *context_);
    WebView::install(*authServer_, *context_);

    // The library tries handlers in the order they were installed, so where two patterns match the
    // same path the earlier one answers. On this port the router goes in last, after the admin and
    // object endpoints.
    auto fileRouter = std::make_shared<ServiceRouter>(*context_, QStringLiteral("file"));
    DirHandlers::registerRoutes(*fileRouter);
    FileHandlers::registerRoutes(*fileRouter);
    FileContentHandlers::registerRoutes(*fileRouter);
    UploadHandlers::registerRoutes(*fileRouter);
    MultipartHandlers::registerRoutes(*fileRouter);
    FavoriteHandlers::registerRoutes(*fileRouter);
    LinkHandlers::registerRoutes(*fileRouter);
    AdminEndpoint::install(*fileServer_, *context_);
    ObjectEndpoint::install(*fileServer_, *context_);
    ObjectUpload::install(*fileServer_, *context_);
    ObjectCompletion::install(*fileServer_, *context_);
    fileRouter->install(*fileServer_);
    routers_ = {authRouter, fileRouter};

    const std::string host = options.host.toStdString();
    auto bind = [&](httplib::Server& server, int wanted, std::atomic<int>& chosen, const char* name) {
        const int port = wanted == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, wanted) ? wanted : -1);
        if (port <= 0) {
            if (error)
                *error = QStringLiteral("cannot listen on %1 port %2 of %3 (in use?)")
                             .arg(QLatin1String(name), QString::number(wanted), options.host);
            return false;
        }
        chosen = port;
        return true;
    };
    if (!bind(*authServer_, options.authPort, context_->authPort, "the authentication")
        || !bind(*fileServer_, options.filePort, context_->filePort, "the file"))
        return false;
    // Started only after both ports are bound and stored, so the first request on either port can
    // already read both numbers. The threads hold plain pointers, which is why stop() joins them
    // before it releases the servers.
    authThread_ = std::thread([server = authServer_.get()] { server->listen_after_bind(); });
    fileThread_ = std::thread([server = fileServer_.get()] { server->listen_after_bind(); });
    // The library's stop() does nothing to a server whose thread has not begun listening yet, which
    // would then wait for connections for ever: start() returns only once both are listening.
    for (int i = 0; i < 10000 && !(authServer_->is_running() && fileServer_->is_running()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!authServer_->is_running() || !fileServer_->is_running()) {
        if (error)
            *error = QStringLiteral("the services did not start listening");
        return false;
    }
    return true;
}

// Called once both services listen, so whoever finds the file can connect at once. QSaveFile
// writes to a temporary file and puts it in place on commit(), so a reader does not meet a
// half-written one.
void DocServer::writeEndpointFile()
{
    const QJsonObject endpoint{{QStringLiteral("host"), host()},
                               {QStringLiteral("authPort"), authPort()},
                               {QStringLiteral("filePort"), filePort()},
                               {QStringLiteral("https"), isHttps()},
                               {QStringLiteral("caFile"), isHttps() ? caFilePath() : QString()},
                               {QStringLiteral("publicKey"), publicKeyPath()},
                               {QStringLiteral("adminSecretFile"), adminSecretPath()},
                               {QStringLiteral("pid"), qint64(QCoreApplication::applicationPid())}};
    QSaveFile file(endpointFilePath());
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(endpoint).toJson());
        file.commit();
    }
}

// May be called at any time and more than once: servers that are gone are skipped, and so are
// threads that were not started. The order matters: signal, stop accepting, drop connections,
// join, and only then release what the workers were using.
void DocServer::stop()
{
    context_->signalStop();
    if (authServer_)
        authServer_->stop();
    if (fileServer_)
        fileServer_->stop();
    // Clients keep their connections open; the workers would wait for them to time out.
    if (running_) {
        // Has to come before the joins, because a listening thread returns only when its workers
        // have finished.
        ConnectionDropper::dropAllOnPort(authPort());
        ConnectionDropper::dropAllOnPort(filePort());
    }
    if (authThread_.joinable())
        authThread_.join();
    if (fileThread_.joinable())
        fileThread_.join();
    authServer_.reset();
    fileServer_.reset();
    routers_.clear();
    // A start that failed leaves the file alone: it did not write it, and it may belong to another
    // server running on the same data folder.
    if (running_)
        QFile::remove(endpointFilePath());
    running_ = false;
    opened_ = false;
    // Closed last, when no worker is left that could still run a statement.
    context_->database.close();
}

bool DocServer::isRunning() const
{
    return running_;
}

int DocServer::authPort() const { return context_->authPort; }
int DocServer::filePort() const { return context_->filePort; }
QString DocServer::host() const { return context_->options.host; }
bool DocServer::isHttps() const { return context_->options.https; }

QString DocServer::authBaseUrl() const
{
    return QStringLiteral("%1://%2:%3").arg(isHttps() ? QStringLiteral("https") : QStringLiteral("http"), host(),
                                            QString::number(authPort()));
}

QString DocServer::fileBaseUrl() const
{
    return context_->fileBaseUrl(host());
}

QString DocServer::dataFolder() const { return context_->options.dataFolder; }
QString DocServer::caFilePath() const { return dataFolder() + QStringLiteral("/tls/ca.pem"); }
QString DocServer::publicKeyPath() const { return dataFolder() + QStringLiteral("/public_key.der"); }
QString DocServer::adminSecretPath() const { return dataFolder() + QStringLiteral("/admin_secret"); }
QString DocServer::endpointFilePath() const { return dataFolder() + QStringLiteral("/endpoint.json"); }

// Does not open the data itself, so openData() or start() must have succeeded before.
bool DocServer::applySeedFile(const QString& path, QString* error)
{
    return SeedImporter::applyFile(*context_, path, error);
}

ServerContext& DocServer::context() { return *context_; }
AccountStore& DocServer::accounts() { return context_->accounts; }
SessionStore& DocServer::sessions() { return context_->sessions; }
DocumentStore& DocServer::documents() { return context_->documents; }
LibraryMembers& DocServer::members() { return context_->members; }
LockStore& DocServer::locks() { return context_->locks; }
ObjectStorage& DocServer::objects() { return context_->objects; }
UrlSigner& DocServer::signer() { return context_->signer; }
FaultInjector& DocServer::faults() { return context_->faults; }
RequestLog& DocServer::requestLog() { return context_->requestLog; }
