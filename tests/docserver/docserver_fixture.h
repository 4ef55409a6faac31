#pragma once
// A document server for one test: fresh data folder, free ports, HTTPS with its own CA, and the plain
// HTTP calls a client makes (through cpp-httplib's client, verifying the certificate against the
// server's CA file).
#include "docserver/Account.h"
#include "docserver/DocServer.h"
#include "docserver/Document.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <functional>
#include <memory>

namespace DocServerTest {

struct Reply {
    bool transportOk = false; // a complete reply came
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    QJsonObject json() const;
    QJsonArray array() const;
    qint64 errcode() const { return json().value(QStringLiteral("errcode")).toInteger(); }
    QByteArray header(const char* name) const;
};

struct Session {
    QString userid;
    QString tokenid;
};

// One POST or GET over HTTP(S); the certificate is checked against caFile (empty: plain HTTP).
Reply post(const QString& baseUrl, const QString& pathAndQuery, const QByteArray& body, const QString& caFile,
           const QList<QPair<QByteArray, QByteArray>>& headers = {}, const char* contentType = "application/json");
Reply get(const QString& baseUrl, const QString& pathAndQuery, const QString& caFile,
          const QList<QPair<QByteArray, QByteArray>>& headers = {});

// The Base64 of the password encrypted with the public key in the DER certificate (as the client does).
QByteArray encryptPassword(const QString& publicKeyDerPath, const QByteArray& password);

class TestServer {
public:
    // tweak adjusts the options before the server starts.
    explicit TestServer(const std::function<void(DocServerOptions&)>& tweak = {});
    ~TestServer();

    DocServer& server() { return *server_; }
    QString dataFolder() const { return folder_.path(); }
    QString caFile() const { return server_->isHttps() ? server_->caFilePath() : QString(); }

    // Stops the server and starts a new one on the same data folder (new ports).
    void restart(const std::function<void(DocServerOptions&)>& tweak = {});

    Account addAccount(const QString& account, const QString& password, const QString& name = {});
    Document addLibrary(const QString& doctype, const QString& docname, const QList<QPair<Account, qint64>>& members);
    Document addFolder(const Document& parent, const QString& name);
    Document addFile(const Document& parent, const QString& name, const QByteArray& content);
    Document addGeneratedFile(const Document& parent, const QString& name, qint64 size, quint64 seed);

    Reply signInRaw(const QString& account, const QString& password);
    Session signIn(const QString& account, const QString& password);
    // A signed-in call; the port follows the service.
    Reply call(const Session& session, const QString& service, const QString& method, const QJsonObject& body = {});
    // A call without user id and token.
    Reply callOpen(const QString& service, const QString& method, const QJsonObject& body = {});
    Reply ping(bool filePort);
    // GET of a ready-signed request ("authrequest": method, URL, header lines) with an optional range.
    Reply fetch(const QJsonArray& authRequest, const QByteArray& range = {});
    // "osdownload" of the file, then fetch.
    Reply download(const Session& session, const QString& docid, const QByteArray& range = {});

    static bool isFileService(const QString& service);

private:
    void startServer(const std::function<void(DocServerOptions&)>& tweak);

    TestSupport::ScratchFolder folder_;
    std::unique_ptr<DocServer> server_;
};

} // namespace DocServerTest
