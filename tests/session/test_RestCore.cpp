// The REST client's POST against the local server over HTTPS: replies, refusals, transport failures,
// time-outs, certificates, and what reaches the log.
#include "session/DVGlobeInformation.h"
#include "session/DVNetworking.h"
#include "session/RestUrl.h"
#include "tests/session/rest_fixture.h"

#include "docserver/RequestLog.h"
#include "docserver/SessionStore.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class RestCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.useForClient();
        lin = server.addAccount(QStringLiteral("lin"), QStringLiteral("secret"));
        ASSERT_EQ(RestTest::signInThroughClient(QStringLiteral("lin"), QStringLiteral("secret")), std::nullopt);
    }
    // The client is shared by the whole process, so a test that shortens the time-out to one
    // second would pass it on to the tests after it. This runs even when a test stops at a fatal
    // assertion.
    void TearDown() override { net().setTimeoutInterval(60); }

    static DVNetworking& net() { return DVNetworking::sharedNetworking(); }
    // Builds an HTTPS URL from the client's current session, read anew on each call, so it needs a
    // signed-in client. The port is a parameter so that a test can send a signed request to
    // another listener or server while address, user and token stay the same.
    QString signedUrl(const QString& service, const QString& method, const QString& port) const
    {
        const auto record = net().globeInfo().snapshot();
        return RestUrl::makeSigned(true, record.address, port, service, method, record.userID, record.tokenID);
    }
    QString listUrl() const { return signedUrl(QStringLiteral("dir"), QStringLiteral("list"), server.filePort()); }

    RestTest::LocalServer server;
    Account lin;
};

// A TCP port that accepts connections and never says anything.
class SilentListener {
public:
    // The port is left at 0, so the system picks a free one, and `getsockname` reads back which.
    // Nothing ever calls `accept`: the system completes the TCP connection from the listen queue,
    // so a client connects successfully and then waits for bytes that never come.
    SilentListener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        // `getsockname` reads this as the size of the buffer and writes the real length back, so
        // it must be set before the call.
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    // Closing the socket also frees the port, which the test of transport failures uses to get a
    // port where nobody listens.
    ~SilentListener() { ::close(fd_); }
    QString port() const { return QString::number(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace

TEST_F(RestCore, ReplyDataAndNoErrorOnSuccess)
{
    const Document library = server.addLibrary(QStringLiteral("userdoc"), QStringLiteral("Lin"), {{lin, 0x540}});
    // Filled beforehand, so the check below shows that success empties it.
    std::optional<DVError> error = DVError(NSPOSIXErrorDomain, 1);
    const auto data = net().postWithURL(listUrl(), QJsonDocument(QJsonObject{{QStringLiteral("docid"), library.docid}}).toJson(), &error);
    ASSERT_TRUE(data);
    EXPECT_FALSE(error) << error->debugDescription().toStdString();
    EXPECT_TRUE(QJsonDocument::fromJson(*data).object().contains(QStringLiteral("dirs")));
    EXPECT_EQ(net().timeoutInterval(), 60);
}

TEST_F(RestCore, RefusalGivesTheDataAndTheServerError)
{
    server.addFault(RestTest::errorFault(QStringLiteral("dir.list"), 404006, QStringLiteral("文档不存在。")));
    std::optional<DVError> error;
    const auto data = net().postWithURL(listUrl(), QByteArray("{}"), &error);
    ASSERT_TRUE(data);
    EXPECT_EQ(QJsonDocument::fromJson(*data).object().value(QStringLiteral("errcode")).toInt(), 404006);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), QStringLiteral("com.valcrest"));
    EXPECT_EQ(error->code(), 404006);
    EXPECT_EQ(error->localizedDescription(), QStringLiteral("文档不存在。"));
    EXPECT_TRUE(TestSupport::logContains(QStringLiteral("-->url:https://127.0.0.1:%1/v1/dir").arg(server.filePort())));
}

TEST_F(RestCore, HtmlPageWithSuccessStatusIsData)
{
    server.addFault(RestTest::faultFor(QStringLiteral("dir.list"), Fault::Kind::NotJson));
    std::optional<DVError> error;
    // At this level a body is not required to be JSON: with a success status it is handed over as
    // it came, with no error. Operations that parse the reply report the parse error themselves.
    const auto data = net().postWithURL(listUrl(), QByteArray("{}"), &error);
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->startsWith("<html>"));
    EXPECT_FALSE(error);
}

TEST_F(RestCore, HtmlPageWithAnErrorStatusIsAServerError)
{
    Fault page = RestTest::faultFor(QStringLiteral("dir.list"), Fault::Kind::NotJson);
    // The page has no error code to read, so the HTTP status takes its place: the error carries
    // the server's domain and the code 500, and the page is still returned as data.
    page.httpStatus = 500;
    server.addFault(page);
    std::optional<DVError> error;
    const auto data = net().postWithURL(listUrl(), QByteArray("{}"), &error);
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->startsWith("<html>"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), QStringLiteral("com.valcrest"));
    EXPECT_EQ(error->code(), 500);
    EXPECT_TRUE(error->localizedDescription().contains(QStringLiteral("500")));
}

TEST_F(RestCore, ArrayRepliesReadTheirFirstElement)
{
    const QString url = signedUrl(QStringLiteral("favorites"), QStringLiteral("check"), server.filePort());
    std::optional<DVError> error;
    // No fault is set here; the server itself refuses the empty list with 400000.
    const auto refused = net().postWithURL1(url, QByteArray("{\"docids\":[]}"), &error);
    ASSERT_TRUE(refused);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 400000);
}

TEST_F(RestCore, TransportFailuresCarryThePlatformCodes)
{
    std::optional<DVError> error;
    // Nothing listens on the port any more.
    const QString closedPort = [] {
        // The listener lives only inside this lambda. Its destructor closes the socket on return,
        // so the port number outlives the listener and a connection to it is refused.
        SilentListener listener;
        return listener.port();
    }();
    EXPECT_FALSE(net().postWithURL(RestUrl::ping(true, QStringLiteral("127.0.0.1"), closedPort), std::nullopt, &error));
    ASSERT_TRUE(error);
    // The domain separates failures of the connection from refusals by the server, which use
    // "com.valcrest". The codes of the two are only meaningful together with it.
    EXPECT_EQ(error->domain(), HttpTransportErrorDomain);
    EXPECT_EQ(error->code(), HttpTransportError::CannotConnectToHost);

    // The connection closes before any reply byte.
    server.addFault(RestTest::dropFault(QStringLiteral("dir.list")));
    // The same variable still holds the refused connection's error, so each step also checks that
    // a new failure replaces the old one.
    EXPECT_FALSE(net().postWithURL(listUrl(), QByteArray("{}"), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), HttpTransportErrorDomain);
    EXPECT_EQ(error->code(), HttpTransportError::NetworkConnectionLost);
    server.clearFaults();

    // A URL the client refused to build is never sent.
    EXPECT_FALSE(net().postWithURL(QString(), std::nullopt, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), HttpTransportError::BadURL);
}

TEST_F(RestCore, AnEndlessReplyEndsAsATransportErrorWithoutFillingTheMemory)
{
    // Once on the ping of each port, once on a listing: the server's body never closes.
    const QString auth = server.authPort();
    const QString file = server.filePort();
    const auto record = net().globeInfo().snapshot();
    // Each turn pairs the name a fault is matched by with the URL that triggers it. Both pings
    // share one name and differ only in port, so the fault is added anew on every turn.
    for (const auto& [target, url] : {std::pair{QStringLiteral("ping"), RestUrl::ping(true, record.address, auth)},
                                      std::pair{QStringLiteral("ping"), RestUrl::ping(true, record.address, file)},
                                      std::pair{QStringLiteral("dir.list"), listUrl()}}) {
        server.addFault(RestTest::faultFor(target, Fault::Kind::EndlessBody));
        // The peak only ever rises, so it is reset on each turn; otherwise an earlier turn's peak
        // could hide the growth of this one.
        TestSupport::resetPeakResident();
        const qint64 before = TestSupport::peakResidentBytes();
        std::optional<DVError> error;
        // Data did arrive before the limit was hit, but a cut-off reply is not handed out: the
        // caller gets nothing and the error.
        EXPECT_FALSE(net().postWithURL(url, QByteArray("{}"), &error)) << url.toStdString();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), HttpTransportErrorDomain);
        EXPECT_EQ(error->code(), HttpTransportError::DataLengthExceedsMaximum);
        // The bound is a multiple of the reply limit because the measure covers the whole process,
        // including the local server that produces the body. A client that kept on collecting
        // would go past it.
        EXPECT_LT(TestSupport::peakResidentBytes() - before, 3 * HttpRequest::defaultReplyLimit);
    }
    // Once the faults are used up, both ports answer again.
    EXPECT_TRUE(net().reachability());
}

TEST_F(RestCore, AHangingServerEndsTheRequestAtTheTimeOut)
{
    net().setTimeoutInterval(1);
    Fault slow = RestTest::faultFor(QStringLiteral("dir.list"), Fault::Kind::Delay);
    // The reply would come after 8 seconds and the time-out is 1. Ending below 6 seconds therefore
    // shows that the client gave up by itself, with 5 seconds to spare for a slow machine.
    slow.delayMs = 8000;
    server.addFault(slow);
    QElapsedTimer clock;
    clock.start();
    std::optional<DVError> error;
    EXPECT_FALSE(net().postWithURL(listUrl(), QByteArray("{}"), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), HttpTransportError::TimedOut);
    EXPECT_LT(clock.elapsed(), 6000);

    // A peer that takes the connection and never answers the TLS greeting.
    SilentListener silent;
    clock.restart();
    // The TCP connection succeeds here, so a time-out that covered only connecting, or only the
    // wait for a reply after the greeting, would not end this request.
    EXPECT_FALSE(net().postWithURL(RestUrl::ping(true, QStringLiteral("127.0.0.1"), silent.port()), std::nullopt, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), HttpTransportError::TimedOut);
    EXPECT_LT(clock.elapsed(), 6000);
}

TEST_F(RestCore, CertificateOfAnotherAuthorityIsRejected)
{
    RestTest::LocalServer stranger; // its own CA, which the client does not trust
    std::optional<DVError> error;
    const QString url = RestUrl::ping(true, QStringLiteral("127.0.0.1"), stranger.authPort());
    EXPECT_FALSE(net().postWithURL(url, std::nullopt, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), HttpTransportErrorDomain);
    EXPECT_EQ(error->code(), HttpTransportError::ServerCertificateUntrusted);
    // The certificate is turned down during the TLS handshake, before the request is sent, so the
    // other server has no ping on record.
    EXPECT_EQ(stranger.requestCount(QStringLiteral("ping")), 0);
}

TEST_F(RestCore, QueryValuesReachTheServerIntact)
{
    // An injected "&" stays inside the user id: the server sees a user id it does not know.
    const auto record = net().globeInfo().snapshot();
    // For a user id "u" the value is "u&userid=u". Left unencoded, it would reach the server as
    // two valid user ids and the request could pass; encoded, it is one unknown id, refused with
    // 401001.
    const QString url = RestUrl::makeSigned(true, record.address, server.filePort(), QStringLiteral("dir"), QStringLiteral("list"),
                                            record.userID + QStringLiteral("&userid=") + record.userID, record.tokenID);
    std::optional<DVError> error;
    net().postWithURL(url, QByteArray("{}"), &error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 401001);
    const auto logged = server.server().requestLog().entriesFor(QStringLiteral("dir.list"));
    ASSERT_FALSE(logged.isEmpty());
    // `arg` replaces every occurrence of the lowest-numbered marker, here both %1. The %26 and the
    // %3 of %3D look like markers too but stay as they are, because there is only one `arg` call;
    // a second one would replace %3.
    EXPECT_TRUE(logged.last().query.contains(QStringLiteral("userid=%1%26userid%3D%1").arg(record.userID)))
        << logged.last().query.toStdString();
}

TEST_F(RestCore, TheTokenNeverReachesALogLineOrAnErrorText)
{
    const QString token = net().tokenID();
    // An empty string is contained in every text, so without a token the checks at the end would
    // say nothing about a leak.
    ASSERT_FALSE(token.isEmpty());
    QStringList texts;
    std::optional<DVError> error;
    // A refusal, a dropped connection, a time-out, an untrusted certificate.
    const auto collect = [&] {
        // A fatal assertion in a lambda leaves only the lambda. A step without an error is
        // recorded as a failure, its texts are skipped, and the test goes on.
        ASSERT_TRUE(error);
        texts << error->debugDescription() << error->localizedDescription();
    };
    server.addFault(RestTest::errorFault(QStringLiteral("dir.list"), 404006));
    net().postWithURL(listUrl(), QByteArray("{}"), &error);
    collect();
    server.addFault(RestTest::dropFault(QStringLiteral("dir.list")));
    net().postWithURL(listUrl(), QByteArray("{}"), &error);
    collect();
    server.clearFaults();
    net().setTimeoutInterval(1);
    SilentListener silent;
    // The URL is signed, unlike the ping used in the time-out test, so the token is part of the
    // request that fails.
    net().postWithURL(signedUrl(QStringLiteral("dir"), QStringLiteral("list"), silent.port()), QByteArray("{}"), &error);
    collect();
    RestTest::LocalServer stranger;
    net().postWithURL(signedUrl(QStringLiteral("dir"), QStringLiteral("list"), stranger.filePort()), QByteArray("{}"), &error);
    collect();
    // This goes through a whole client operation instead of a bare POST, so the texts it adds on
    // its own are checked as well.
    net().requestDirectoryListWithDocID(QStringLiteral("no-such-doc"), false, &error);
    collect();

    // The log is read after the last request, so the lines of all the failures above are in it.
    texts << TestSupport::logLines();
    // Guards against passing on an empty log: there must be at least five lines to search.
    ASSERT_GT(TestSupport::logLines().size(), 4);
    for (const QString& text : texts) {
        EXPECT_FALSE(text.contains(token)) << text.toStdString();
        // The parameter's name must not appear either, which also catches a logged query whose
        // token was shortened or masked.
        EXPECT_FALSE(text.contains(QStringLiteral("tokenid"))) << text.toStdString();
    }
}
