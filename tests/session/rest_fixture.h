#pragma once
// A local document server for the REST client's tests: fresh data folder, free ports, HTTPS with its own
// CA. useForClient() points the client at it: the CA file and public key settings, and the server in the
// client's sign-in record.
#include "docserver/Account.h"
#include "docserver/DocServer.h"
#include "docserver/Document.h"
#include "docserver/Fault.h"
#include "tests/support/TestSupport.h"

#include <QList>
#include <QPair>
#include <functional>
#include <memory>

namespace RestTest {

class LocalServer {
public:
    explicit LocalServer(const std::function<void(DocServerOptions&)>& tweak = {});
    ~LocalServer();

    DocServer& server() { return *server_; }
    QString authPort() const { return QString::number(server_->authPort()); }
    QString filePort() const { return QString::number(server_->filePort()); }

    // Sets DORVANE_CA_FILE and DORVANE_PUBLIC_KEY_FILE to this server's and stores its address and ports
    // in the client's sign-in record (with an empty account).
    void useForClient();

    Account addAccount(const QString& account, const QString& password, const QString& name = {});
    Document addLibrary(const QString& doctype, const QString& docname, const QList<QPair<Account, qint64>>& members);
    Document addFolder(const Document& parent, const QString& name);
    Document addFile(const Document& parent, const QString& name, const QByteArray& content);

    void addFault(const Fault& fault);
    void clearFaults();
    // How many requests of "service.method" (or "ping") the server received.
    int requestCount(const QString& target) const;
    // The same, on one port ("auth" or "file").
    int requestCount(const QString& target, const QString& port) const;

private:
    TestSupport::ScratchFolder folder_;
    std::unique_ptr<DocServer> server_;
};

// A fault of the given kind for a target.
Fault faultFor(const QString& target, Fault::Kind kind);
// A fault that closes every connection of the target's requests before any reply byte, until cleared
// (the HTTP layer retries once on a fresh connection when a reused one drops).
Fault dropFault(const QString& target, const QString& port = {});
// An error reply for a target.
Fault errorFault(const QString& target, qint64 errcode, const QString& errmsg = QStringLiteral("injected fault"));

// Signs in through the REST client's password sign-in; answers the error, or an empty optional.
std::optional<QString> signInThroughClient(const QString& account, const QString& password);

// Empties the account of the client's sign-in record (in memory and in its file).
void signOutLocally();

} // namespace RestTest
