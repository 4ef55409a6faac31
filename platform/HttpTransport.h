#pragma once
// The HTTP layer of the whole system: one synchronous request on the calling thread, through libcurl.
// - Connections and DNS answers are shared across calls and threads (a curl share handle).
// - Only http and https; redirects are never followed.
// - Certificate and host verification are always on. The CA file named by the environment variable
//   DORVANE_CA_FILE is trusted in place of the system's bundle (tests and the demo trust the local
//   server's own CA this way); verification itself is never switched off.
// - A request that stays idle (no byte moving) for idleTimeoutSeconds ends as timed out, as does a
//   connection not made within connectTimeoutSeconds; whatever the request asks for, a transfer that
//   receives nothing for kStallSeconds (a server that stopped answering) ends so, and so does a connection
//   (with its TLS handshake) not made within that time.
// - No header is sent beyond those the request names (curl's default Content-Type, Accept and Expect are
//   removed).
// - A reply body kept in memory is bounded by the request's replyLimit: a longer one fails with
//   DataLengthExceedsMaximum and hands out no body at all, so nothing half-read is ever parsed.
// - A failed name lookup is CannotFindHost while the machine has a usable network (NetworkState), else
//   NotConnectedToInternet, as is a connection the network cannot route.
// Transport failures are reported with the codes the callers test (the other platform's URL error codes).
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

namespace HttpTransportError {
inline constexpr int Cancelled = -999;
inline constexpr int Unknown = -1;
inline constexpr int BadURL = -1000;
inline constexpr int TimedOut = -1001;
inline constexpr int UnsupportedURL = -1002;
inline constexpr int CannotFindHost = -1003;
inline constexpr int CannotConnectToHost = -1004;
inline constexpr int NetworkConnectionLost = -1005;
inline constexpr int NotConnectedToInternet = -1009;
inline constexpr int BadServerResponse = -1011;
inline constexpr int DataLengthExceedsMaximum = -1103;
inline constexpr int SecureConnectionFailed = -1200;
inline constexpr int ServerCertificateUntrusted = -1202;
} // namespace HttpTransportError

// The error domain of transport failures.
inline const QString HttpTransportErrorDomain = QStringLiteral("NSURLErrorDomain");

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = "POST";
    QString url;
    HttpHeaders headers;
    QByteArray body;
    bool hasBody = false; // a POST without a body sends none (and no Content-Length: 0 surprises)
    int connectTimeoutSeconds = 60;
    int idleTimeoutSeconds = 60;
    static constexpr int kStallSeconds = 30;
    // The most reply-body bytes kept in memory. REST replies are small; a caller that expects more says
    // so. Not used with a bodySink, whose caller bounds what it takes.
    qint64 replyLimit = defaultReplyLimit;
    static constexpr qint64 defaultReplyLimit = 8 * 1024 * 1024;
    // When set, the reply body goes here instead of into the response, chunk by chunk; answering false
    // stops the transfer (reported as Cancelled).
    std::function<bool(const char* data, size_t size)> bodySink;
    // When set, called with the bytes sent and received so far and the reply body's expected length (0
    // while unknown); answering false stops the transfer.
    std::function<bool(qint64 sent, qint64 received, qint64 expected)> progress;
    // When set, called once the final reply's status line and headers are in (names in lower case),
    // before the first body byte; answering false stops the transfer (reported as Cancelled).
    std::function<bool(long status, const HttpHeaders& headers)> responseStarted;
};

struct HttpResponse {
    long status = 0;
    HttpHeaders headers; // names in lower case
    QByteArray body;
    int transportError = 0; // 0 when a reply came
    QString transportDescription;

    bool ok() const { return transportError == 0; }
    QByteArray header(const QByteArray& lowerCaseName) const;
};

namespace HttpTransport {

// Call once in main() before any thread starts (curl's global set-up is not thread-safe). Calling it
// again does nothing; perform() calls it too, for small tools and tests.
void initialise();

HttpResponse perform(const HttpRequest& request);

// The URL with its query and fragment cut off: the only form of a URL that may be logged.
QString urlWithoutQuery(const QString& url);

} // namespace HttpTransport
