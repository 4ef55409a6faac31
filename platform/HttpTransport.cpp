#include "platform/HttpTransport.h"

#include "platform/NetworkState.h"

#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <curl/curl.h>
#include <mutex>

QByteArray HttpResponse::header(const QByteArray& lowerCaseName) const
{
    // The comparison is exact and works because onHeader stores names in lower case. Of a repeated
    // header only the first value is returned, and a header with an empty value looks the same as
    // a missing one.
    for (const auto& [name, value] : headers) {
        if (name == lowerCaseName)
            return value;
    }
    return {};
}

namespace HttpTransport {
namespace {

// The connections, DNS answers and TLS sessions that handles of all threads use together. curl has
// no locks of its own for them, so it calls lock and unlock around each access.
class SharedHandle {
public:
    SharedHandle()
    {
        share_ = curl_share_init();
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedHandle::lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedHandle::unlock);
        // The lock callbacks get this pointer back, so the object must stay at one address; the
        // static in sharedHandle() sees to that.
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    CURLSH* handle() const { return share_; }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self)
    {
        // One mutex for each kind of data, so a DNS lookup does not wait for the connection pool.
        // The access mode is ignored: readers exclude each other too.
        static_cast<SharedHandle*>(self)->mutexes_[data % kLocks].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self)
    {
        static_cast<SharedHandle*>(self)->mutexes_[data % kLocks].unlock();
    }
    static constexpr int kLocks = CURL_LOCK_DATA_LAST;
    CURLSH* share_ = nullptr;
    std::mutex mutexes_[kLocks];
};

SharedHandle& sharedHandle()
{
    // Must come before the static below, whose constructor already calls into curl.
    initialise();
    static SharedHandle handle;
    return handle;
}

// One curl handle per thread, reset and used again for every request of that thread: curl keeps the
// certificate store it built from the CA file with the handle, so the file is read and parsed once per
// thread instead of at every new connection. A request made while the thread's handle is in use (from
// inside a callback) gets a handle of its own.
class ThreadHandle {
public:
    // Holds a handle for the length of one request and gives it back in the destructor, on early
    // returns as well.
    class Use {
    public:
        Use()
        {
            ThreadHandle& mine = threadHandle();
            if (!mine.busy_ && mine.curl_) {
                mine.busy_ = true;
                owner_ = &mine;
                curl_ = mine.curl_;
                // Drops the options of the thread's previous request, including pointers into that
                // call's stack, but keeps live connections and caches.
                curl_easy_reset(curl_);
            } else {
                curl_ = curl_easy_init();
            }
        }
        ~Use()
        {
            // A set owner_ means the thread's handle was borrowed and only becomes free again;
            // otherwise the handle was made for this request alone and ends with it.
            if (owner_)
                owner_->busy_ = false;
            else if (curl_)
                curl_easy_cleanup(curl_);
        }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        CURL* handle() const { return curl_; }

    private:
        ThreadHandle* owner_ = nullptr;
        CURL* curl_ = nullptr;
    };

    ~ThreadHandle()
    {
        if (curl_)
            curl_easy_cleanup(curl_);
    }

private:
    ThreadHandle() : curl_(curl_easy_init()) {}
    static ThreadHandle& threadHandle()
    {
        // Built at the thread's first request and destroyed when the thread ends, so busy_ needs
        // no lock.
        thread_local ThreadHandle handle;
        return handle;
    }
    CURL* curl_ = nullptr;
    bool busy_ = false;
};

// What the callbacks share during one perform(). The pointers are borrowed and valid only until it
// returns.
struct Transfer {
    const HttpRequest* request = nullptr;
    HttpResponse* response = nullptr;
    CURL* curl = nullptr;
    bool stoppedByCaller = false;
    bool replyStartReported = false; // trailers after the body end with a blank line too
    bool overLimit = false;
};

// The blank line that ends a header block: tells the caller of a final reply (not a 1xx) its status
// and headers. False when the caller stops the transfer.
bool headersComplete(Transfer* transfer)
{
    if (!transfer->request->responseStarted || transfer->replyStartReported)
        return true;
    long status = 0;
    curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
    // With a 100 followed by a 200, the first blank line passes here unreported, the next status
    // line clears the headers, and the second blank line reports 200.
    if (status < 200)
        return true;
    transfer->replyStartReported = true;
    if (!transfer->request->responseStarted(status, transfer->response->headers)) {
        transfer->stoppedByCaller = true;
        return false;
    }
    return true;
}

// curl passes 1 as the second argument, so the third is the byte count.
size_t onBody(char* data, size_t, size_t size, void* context)
{
    auto* transfer = static_cast<Transfer*>(context);
    if (transfer->request->bodySink) {
        if (!transfer->request->bodySink(data, size)) {
            transfer->stoppedByCaller = true;
            return CURL_WRITEFUNC_ERROR;
        }
    } else {
        // Needed besides the declared-length check because a chunked reply declares none. With a
        // limit of 100 and 90 bytes held, a chunk of 10 still fits and one of 11 fails before it
        // is appended.
        if (transfer->response->body.size() + qint64(size) > transfer->request->replyLimit) {
            transfer->overLimit = true;
            return CURL_WRITEFUNC_ERROR;
        }
        transfer->response->body.append(data, qsizetype(size));
    }
    return size;
}

size_t onHeader(char* data, size_t, size_t size, void* context)
{
    auto* transfer = static_cast<Transfer*>(context);
    // Trimming removes the line break, so the line that ends a header block becomes empty.
    const QByteArray line = QByteArray(data, qsizetype(size)).trimmed();
    if (line.startsWith("HTTP/")) {
        transfer->response->headers.clear(); // a new reply (after 100 Continue) starts a new header block
        return size;
    }
    // A blank line still has its line break, so size is not 0 and returning 0 makes curl abort.
    if (line.isEmpty())
        return headersComplete(transfer) ? size : 0;
    const int colon = line.indexOf(':');
    if (colon > 0)
        transfer->response->headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    return size;
}

int onProgress(void* context, curl_off_t expected, curl_off_t received, curl_off_t, curl_off_t sent)
{
    auto* transfer = static_cast<Transfer*>(context);
    if (transfer->request->progress && !transfer->request->progress(qint64(sent), qint64(received), qint64(expected))) {
        transfer->stoppedByCaller = true;
        return 1;
    }
    return 0;
}

int mapError(CURLcode code, long osErrno, const Transfer& transfer)
{
    using namespace HttpTransportError;
    // The flags go first: a callback that refuses data reaches us as a plain write error, which
    // the switch would turn into Unknown.
    if (transfer.overLimit || code == CURLE_FILESIZE_EXCEEDED)
        return DataLengthExceedsMaximum;
    if (transfer.stoppedByCaller)
        return Cancelled;
    switch (code) {
    case CURLE_OK:
        return 0;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return UnsupportedURL;
    case CURLE_URL_MALFORMAT:
        return BadURL;
    case CURLE_COULDNT_RESOLVE_HOST:
        // Without a network no name can be looked up: that is "not connected", not an unknown host.
        return NetworkState::hasUsableNetwork() ? CannotFindHost : NotConnectedToInternet;
    case CURLE_COULDNT_CONNECT:
        // The errno separates a network that has no route from a host that refuses or does not
        // answer.
        return (osErrno == ENETUNREACH || osErrno == ENETDOWN) ? NotConnectedToInternet : CannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT:
        return TimedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return ServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
        return SecureConnectionFailed;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        return NetworkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
        return BadServerResponse;
    case CURLE_ABORTED_BY_CALLBACK:
        return Cancelled;
    default:
        return Unknown;
    }
}

} // namespace

void initialise()
{
    // Threads that arrive during the first call wait here until curl's set-up has finished.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpResponse perform(const HttpRequest& request)
{
    HttpResponse response;
    CURLSH* share = sharedHandle().handle();
    ThreadHandle::Use use;
    CURL* curl = use.handle();
    if (!curl) {
        response.transportError = HttpTransportError::Unknown;
        response.transportDescription = QStringLiteral("the HTTP layer could not start a request");
        return response;
    }

    Transfer transfer{&request, &response, curl};
    const QByteArray url = request.url.toUtf8();
    const QByteArray caFile = qgetenv("DORVANE_CA_FILE");
    char errorBuffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_SHARE, share);
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty()) {
        // The named file alone, without the system's certificate folder: curl then keeps the store it
        // built from the file with the thread's handle instead of reading the file at every connection.
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
    // A stalled server fails the call in bounded time: the callers' long time-outs are for slow
    // transfers, not for ones where nothing moves.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(std::min(request.connectTimeoutSeconds, HttpRequest::kStallSeconds)));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(std::min(request.idleTimeoutSeconds, HttpRequest::kStallSeconds)));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    if (!request.bodySink) // a declared length over the limit fails before any byte is read
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.replyLimit));

    const QByteArray method = request.method.toUpper();
    if (method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.hasBody ? request.body.size() : 0));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.hasBody ? request.body.constData() : "");
        if (method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.constData());
    }

    // An empty value ("Name:") tells curl not to send its own header of that name.
    curl_slist* headerList = nullptr;
    QList<QByteArray> headerLines;
    bool named[3] = {false, false, false};
    static const QByteArray defaults[3] = {"content-type", "accept", "expect"};
    for (const auto& [name, value] : request.headers) {
        headerLines.append(name + ": " + value);
        for (int i = 0; i < 3; ++i)
            named[i] = named[i] || name.toLower() == defaults[i];
    }
    static const QByteArray removals[3] = {"Content-Type:", "Accept:", "Expect:"};
    for (int i = 0; i < 3; ++i) {
        if (!named[i])
            headerLines.append(removals[i]);
    }
    for (const QByteArray& line : headerLines)
        headerList = curl_slist_append(headerList, line.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);

    const CURLcode code = curl_easy_perform(curl);
    long osErrno = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    response.transportError = mapError(code, osErrno, transfer);
    if (response.transportError == HttpTransportError::DataLengthExceedsMaximum) {
        response.body.clear();
        response.body.squeeze();
        response.transportDescription = QStringLiteral("the reply is longer than the %1 bytes this request accepts")
                                            .arg(request.replyLimit);
    } else if (response.transportError != 0) {
        // curl's texts may quote the URL; keep only the query-free form in what we hand out.
        QString text = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
        text.replace(request.url, urlWithoutQuery(request.url));
        response.transportDescription = text;
    }

    curl_slist_free_all(headerList);
    return response;
}

QString urlWithoutQuery(const QString& url)
{
    // User name and password go too: from user:pw@host/a?x=1#top only host/a stays, after the
    // scheme.
    return QUrl(url).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

} // namespace HttpTransport
