/*
 * Runs a document server inside the test process and steers both ends of the connection: the
 * server directly, through its seeding, fault and request log objects, and the client through the
 * shared DVNetworking record and environment variables. A test builds a LocalServer, calls
 * useForClient(), and only then signs in with signInThroughClient(). The functions that make a
 * Fault merely fill in a value; it takes effect once it is handed to addFault(). The client's
 * record is shared by the whole process, so whatever one test leaves in it is seen by the next.
 */
#include "tests/session/rest_fixture.h"

#include "docserver/DirectSeed.h"
#include "docserver/AccountStore.h"
#include "docserver/DocumentStore.h"
#include "docserver/FaultInjector.h"
#include "docserver/LibraryMembers.h"
#include "docserver/ObjectStorage.h"
#include "docserver/RequestLog.h"
#include "session/DVGlobeInformation.h"
#include "session/DVNetworking.h"

#include <gtest/gtest.h>

namespace RestTest {

LocalServer::LocalServer(const std::function<void(DocServerOptions&)>& tweak)
{
    DocServerOptions options;
    options.dataFolder = folder_.filePath(QStringLiteral("data"));
    // The tweak comes after the data folder is set, so it can replace that too. The test for an
    // empty function is needed because calling one throws std::bad_function_call.
    if (tweak)
        tweak(options);
    server_ = std::make_unique<DocServer>(options);
    QString error;
    const bool started = server_->start(&error);
    // ASSERT_TRUE returns from the function and cannot be used in a constructor, so a failed start
    // marks the test as failed and the test body still runs.
    EXPECT_TRUE(started) << error.toStdString();
}

LocalServer::~LocalServer()
{
    // The server must go before folder_, which holds its data. The order of the members gives the
    // same result; the reset keeps it if they are ever rearranged.
    server_.reset();
}

// The variables stay set after this server is gone, so a test with a new LocalServer has to call
// this again.
void LocalServer::useForClient()
{
    if (server_->isHttps())
        qputenv("DORVANE_CA_FILE", server_->caFilePath().toUtf8());
    qputenv("DORVANE_PUBLIC_KEY_FILE", server_->publicKeyPath().toUtf8());
    DVGlobeInformation& record = DVNetworking::sharedNetworking().globeInfo();
    record.setServer(DVGlobeServer(server_->host(), authPort(), filePort()));
    // An empty account drops any sign-in made against an earlier server. update() comes last so
    // that it covers the server and the account together.
    record.setAccount(DVGlobeAccount());
    record.update();
}

Account LocalServer::addAccount(const QString& account, const QString& password, const QString& name)
{
    return DirectSeed::addAccount(*server_, account, password, name);
}

Document LocalServer::addLibrary(const QString& doctype, const QString& docname, const QList<QPair<Account, qint64>>& members)
{
    return DirectSeed::addLibrary(*server_, doctype, docname, members);
}

Document LocalServer::addFolder(const Document& parent, const QString& name)
{
    return DirectSeed::addFolder(*server_, parent, name);
}

Document LocalServer::addFile(const Document& parent, const QString& name, const QByteArray& content)
{
    return DirectSeed::addFile(*server_, parent, name, content);
}

void LocalServer::addFault(const Fault& fault)
{
    server_->faults().add(fault);
}

void LocalServer::clearFaults()
{
    server_->faults().clear();
}

int LocalServer::requestCount(const QString& target) const
{
    return int(server_->requestLog().entriesFor(target).size());
}

int LocalServer::requestCount(const QString& target, const QString& port) const
{
    int count = 0;
    for (const LoggedRequest& entry : server_->requestLog().entriesFor(target))
        count += entry.port == port ? 1 : 0;
    return count;
}

Fault faultFor(const QString& target, Fault::Kind kind)
{
    Fault fault;
    fault.target = target;
    fault.kind = kind;
    return fault;
}

Fault dropFault(const QString& target, const QString& port)
{
    Fault fault = faultFor(target, Fault::Kind::Drop);
    fault.port = port;
    // Zero sets no limit on the number of drops. A fault used up by one drop would be hidden by
    // the HTTP layer's retry.
    fault.times = 0;
    return fault;
}

Fault errorFault(const QString& target, qint64 errcode, const QString& errmsg)
{
    Fault fault = faultFor(target, Fault::Kind::Error);
    fault.errcode = errcode;
    fault.errmsg = errmsg;
    return fault;
}

std::optional<QString> signInThroughClient(const QString& account, const QString& password)
{
    // Starts as a failure, so a handle that is never called cannot pass for a successful sign-in.
    // The handle writes to this local by reference and therefore has to run before
    // loginWithAccountName() returns.
    std::optional<QString> failure = QStringLiteral("the handle was not called");
    DVNetworking::sharedNetworking().loginWithAccountName(account, password, [&](const std::optional<DVError>& error) {
        failure = error ? std::optional<QString>(error->debugDescription()) : std::nullopt;
    });
    return failure;
}

// Leaves the server in the record alone, so a test can sign in again without another
// useForClient().
void signOutLocally()
{
    DVGlobeInformation& record = DVNetworking::sharedNetworking().globeInfo();
    record.setAccount(DVGlobeAccount());
    record.update();
}

} // namespace RestTest
