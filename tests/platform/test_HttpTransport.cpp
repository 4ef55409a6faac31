/*
 * Sends real requests through HttpTransport::perform() to a small server on the loopback address
 * and checks the status, headers, body or transport error that comes back. A test that needs the
 * server owns a LoopbackServer, builds an HttpRequest on its url() and lets perform() block until
 * the exchange has ended, while the handlers run on the server's threads. Callbacks on the request
 * can watch the reply and stop it midway. Server and client share one process, which matters where
 * memory is measured.
 */
#include "platform/HttpTransport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// A plain HTTP server on a free loopback port, running on its own thread for the test's lifetime.
class LoopbackServer {
public:
    LoopbackServer()
    {
        // The headers are stored before the reply is filled in, so a test that already holds the
        // reply can read them.
        server.Post("/echo", [this](const httplib::Request& request, httplib::Response& response) {
            lastHeaders = request.headers;
            response.set_content(request.body, "application/octet-stream");
        });
        server.Get("/redirect", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/echo");
        });
        server.Get("/big", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(1 << 20, 'x'), "application/octet-stream");
        });
        // Chunked, of no declared length, far longer than any reply limit (256 MiB).
        server.Get("/endless", [](const httplib::Request&, httplib::Response& response) {
            // The provider is called again with a growing offset until it says done or a write
            // fails because the client has hung up. Run to its end it sends 4096 blocks of 64 KiB.
            response.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                // One static block serves all calls, so the endless stream adds little to the
                // memory of the process whose peak is measured.
                static const std::string block(64 * 1024, 'x');
                if (offset >= (size_t(256) << 20)) {
                    sink.done();
                    return true;
                }
                return sink.write(block.data(), block.size());
            });
        });
        // Holds the request open without sending a byte until the destructor sets the flag.
        // Without that flag the handler would never return and the server could not finish its
        // shutdown.
        server.Get("/hang", [this](const httplib::Request&, httplib::Response& response) {
            while (!stopping)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            response.set_content("late", "text/plain");
        });
        // Binding here rather than on the thread means the port is known when the constructor
        // returns, so url() is valid at once.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // The socket already listens after bind_to_any_port, so early connections wait in its backlog.
    }
    ~LoopbackServer()
    {
        // The order counts: the flag frees a handler waiting in /hang, stop() makes
        // listen_after_bind() return, and only then can the join end. Destroying a thread that is
        // still joinable would terminate the program.
        stopping = true;
        server.stop();
        thread.join();
    }
    QString url(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); }

    httplib::Server server;
    httplib::Headers lastHeaders;
    // Atomic because the destructor sets it on the test's thread while a handler polls it on
    // another.
    std::atomic<bool> stopping{false};
    int port = 0;
    std::thread thread;
};

} // namespace

// No method is set, and /echo has a handler for POST only, so the status 200 also shows that POST
// is the default.
TEST(HttpTransport, PostSendsTheBodyAndNoHeaderBeyondThoseNamed)
{
    LoopbackServer server;
    HttpRequest request;
    request.url = server.url("/echo");
    request.body = "{\"a\":1}";
    request.hasBody = true;
    const HttpResponse response = HttpTransport::perform(request);
    ASSERT_TRUE(response.ok()) << response.transportDescription.toStdString();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, request.body);
    // The server sends the name as "Content-Type"; the lookup in lower case must still find it.
    EXPECT_EQ(response.header("content-type"), "application/octet-stream");
    // Client libraries may add such headers unasked. The server's header map ignores case, so a
    // count of 0 rules out any spelling.
    for (const char* name : {"Content-Type", "Accept", "Expect"})
        EXPECT_EQ(server.lastHeaders.count(name), 0u) << name;
}

// A client that followed the redirect would ask for /echo with GET, which has no handler, and
// would report that status instead of 302.
TEST(HttpTransport, RedirectsAreNotFollowed)
{
    LoopbackServer server;
    HttpRequest request;
    request.method = "GET";
    request.url = server.url("/redirect");
    const HttpResponse response = HttpTransport::perform(request);
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(response.status, 302);
}

TEST(HttpTransport, TransportFailuresMapToTheCallersCodes)
{
    LoopbackServer server;
    struct Case {
        QString url;
        int expected;
    };
    // The cases fail at different stages: two by their scheme, one because nothing is expected to
    // listen on port 1, and one in the TLS handshake, since the server accepts the connection but
    // speaks plain HTTP.
    const std::vector<Case> cases = {
        {QStringLiteral("ftp://127.0.0.1/file"), HttpTransportError::UnsupportedURL},
        {QStringLiteral("file:///etc/passwd"), HttpTransportError::UnsupportedURL},
        {QStringLiteral("http://127.0.0.1:1/"), HttpTransportError::CannotConnectToHost},
        {QStringLiteral("https://127.0.0.1:%1/echo").arg(server.port), HttpTransportError::SecureConnectionFailed},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        request.url = c.url;
        EXPECT_EQ(HttpTransport::perform(request).transportError, c.expected) << c.url.toStdString();
    }
}

TEST(HttpTransport, AnIdleServerEndsTheRequestAsTimedOut)
{
    LoopbackServer server;
    HttpRequest request;
    request.method = "GET";
    request.url = server.url("/hang");
    request.idleTimeoutSeconds = 1;
    const HttpResponse response = HttpTransport::perform(request);
    EXPECT_EQ(response.transportError, HttpTransportError::TimedOut);
}

TEST(HttpTransport, ASinkThatRefusesCancelsTheTransfer)
{
    LoopbackServer server;
    HttpRequest request;
    request.method = "GET";
    request.url = server.url("/big");
    qint64 received = 0;
    request.bodySink = [&](const char*, size_t size) {
        received += qint64(size);
        // The answer turns false with the piece that brings the total to 100000 bytes or more.
        // That piece is still counted, so the test asks only for less than the full 1048576.
        return received < 100000;
    };
    const HttpResponse response = HttpTransport::perform(request);
    EXPECT_EQ(response.transportError, HttpTransportError::Cancelled);
    EXPECT_LT(received, 1 << 20);
    EXPECT_TRUE(response.body.isEmpty());
}

TEST(HttpTransport, TheReplyStartIsToldOnceBeforeAnyBodyByte)
{
    LoopbackServer server;
    for (const bool goOn : {true, false}) {
        SCOPED_TRACE(goOn ? "taken" : "stopped at the headers");
        HttpRequest request;
        request.method = "GET";
        request.url = server.url("/big");
        int calls = 0;
        // The -1 would remain if the callback never ran; 0 means it ran before the first body
        // byte.
        qint64 bodyBytesBeforeStart = -1;
        qint64 received = 0;
        request.responseStarted = [&](long status, const HttpHeaders& headers) {
            ++calls;
            bodyBytesBeforeStart = received;
            EXPECT_EQ(status, 200);
            EXPECT_TRUE(std::any_of(headers.begin(), headers.end(), [](const auto& header) {
                return header.first == "content-length" && header.second == QByteArray::number(1 << 20);
            }));
            // False ends the transfer at the headers, so the sink must then receive nothing and
            // the request counts as cancelled.
            return goOn;
        };
        request.bodySink = [&](const char*, size_t size) {
            received += qint64(size);
            return true;
        };
        const HttpResponse response = HttpTransport::perform(request);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(bodyBytesBeforeStart, 0);
        EXPECT_EQ(received, goOn ? 1 << 20 : 0);
        EXPECT_EQ(response.transportError, goOn ? 0 : HttpTransportError::Cancelled);
    }
}

TEST(HttpTransport, AReplyOverItsLimitFailsWholeAndIsNeverHeld)
{
    LoopbackServer server;
    struct Case {
        const char* path;
        qint64 limit;
        int expected;
    };
    // The endless reply declares no length, so its excess shows only as bytes arrive. For /big the
    // length of 1048576 is one more than the limit of 1048575 in the second case and equal to it
    // in the third, which must pass.
    const std::vector<Case> cases = {
        {"/endless", HttpRequest::defaultReplyLimit, HttpTransportError::DataLengthExceedsMaximum},
        {"/big", (1 << 20) - 1, HttpTransportError::DataLengthExceedsMaximum}, // declared length over the limit
        {"/big", 1 << 20, 0},                                                  // exactly at the limit
    };
    for (const Case& c : cases) {
        HttpRequest request;
        request.method = "GET";
        request.url = server.url(c.path);
        request.replyLimit = c.limit;
        // The peak is reset for each case so that an earlier one cannot hide growth. It covers the
        // whole process, the server's buffers included, hence a bound of three times the default
        // limit.
        TestSupport::resetPeakResident();
        const qint64 before = TestSupport::peakResidentBytes();
        const HttpResponse response = HttpTransport::perform(request);
        EXPECT_EQ(response.transportError, c.expected) << c.path;
        if (c.expected != 0) {
            EXPECT_EQ(response.transportDescription,
                      QStringLiteral("the reply is longer than the %1 bytes this request accepts").arg(c.limit));
            EXPECT_TRUE(response.body.isEmpty()) << c.path;
            // Held at most up to the limit, not the endless stream.
            EXPECT_LT(TestSupport::peakResidentBytes() - before, 3 * HttpRequest::defaultReplyLimit) << c.path;
        } else {
            EXPECT_EQ(response.body.size(), c.limit);
        }
    }
}

TEST(HttpTransport, LoggableUrlCarriesNoQuery)
{
    // The token sits in the query, so everything from the question mark on must go, while the port
    // and the path stay readable.
    EXPECT_EQ(HttpTransport::urlWithoutQuery(QStringLiteral("https://h:9124/v1/file?method=list&tokenid=secret")),
              QStringLiteral("https://h:9124/v1/file"));
}
