// The core of the REST client: the shared instance, its view of the sign-in record, URLs, the POST with
// its reply handling, and the common ends of the endpoint operations.
#include "session/DVNetworking.h"

#include "platform/Log.h"
#include "session/DVGlobeInformation.h"
#include "session/JsonReply.h"
#include "session/RestUrl.h"
#include "session/ServerErrorReply.h"

namespace {

DVError transportError(const HttpResponse& response)
{
    const QString text = response.transportDescription;
    return DVError(HttpTransportErrorDomain, response.transportError, text, {{NSLocalizedDescriptionKey, text}});
}

// Made locally for an empty URL, before anything is sent.
DVError badUrlError()
{
    const QString text = QStringLiteral("服务器地址或端口无效。");
    return DVError(HttpTransportErrorDomain, HttpTransportError::BadURL, text, {{NSLocalizedDescriptionKey, text}});
}

void logFailure(const DVError& error, const QString& url)
{
    Log::write(QStringLiteral("error:%1-->url:%2").arg(error.debugDescription(), HttpTransport::urlWithoutQuery(url)));
}

} // namespace

DVNetworking& DVNetworking::sharedNetworking()
{
    static DVNetworking instance;
    return instance;
}

// Fetching the record here completes its construction before this object's, so at program exit the
// record is destroyed after the client that refers to it. The transport is initialised before the
// instance can be used for a request.
DVNetworking::DVNetworking() : globeInfo_(DVGlobeInformation::defaultGlobeInformation())
{
    HttpTransport::initialise();
}

bool DVNetworking::validateInstance() const
{
    return this == &sharedNetworking();
}

// Each of these accessors takes its own snapshot, so two calls in a row can straddle a new
// sign-in. Code that combines values uses stored() instead.
QString DVNetworking::serverAddress() const { return globeInfo_.snapshot().address; }
QString DVNetworking::serverAuthPort() const { return globeInfo_.snapshot().authPort; }
QString DVNetworking::serverFilePort() const { return globeInfo_.snapshot().filePort; }
QString DVNetworking::userID() const { return globeInfo_.snapshot().userID; }
QString DVNetworking::tokenID() const { return globeInfo_.snapshot().tokenID; }

bool DVNetworking::isHttpsServer() const
{
    const auto record = globeInfo_.snapshot();
    return isHttpsServer(record.authPort, record.filePort);
}

bool DVNetworking::isHttpsServer(const QString& authPort, const QString& filePort)
{
    // Both ports must match for plain HTTP: "9998" with "9124" still means HTTPS, and so do unset
    // ports.
    return !(authPort == QLatin1String("9998") && filePort == QLatin1String("9123"));
}

void DVNetworking::setTimeoutInterval(int seconds)
{
    // Zero or a negative number brings back the default of 60 seconds.
    timeoutSeconds_.store(seconds > 0 ? seconds : 60);
}

QVariantMap DVNetworking::dicUpdateVersion() const
{
    std::lock_guard lock(fieldsMutex_);
    return dicUpdateVersion_;
}

void DVNetworking::setDicUpdateVersion(const QVariantMap& reply)
{
    std::lock_guard lock(fieldsMutex_);
    dicUpdateVersion_ = reply;
}

QString DVNetworking::notLoginAccountName() const
{
    std::lock_guard lock(fieldsMutex_);
    return notLoginAccountName_;
}

void DVNetworking::setNotLoginAccountName(const QString& name)
{
    std::lock_guard lock(fieldsMutex_);
    notLoginAccountName_ = name;
}

// One snapshot supplies the scheme, address, ports, user id and token, so a URL never mixes two
// sign-ins.
DVNetworking::Stored DVNetworking::stored() const
{
    const auto record = globeInfo_.snapshot();
    return {isHttpsServer(record.authPort, record.filePort), record.address, record.authPort, record.filePort,
            record.userID, record.tokenID};
}

QString DVNetworking::authUrl(const QString& service, const QString& method) const
{
    const Stored s = stored();
    return RestUrl::make(s.https, s.address, s.authPort, service, method);
}

QString DVNetworking::signedAuthUrl(const QString& service, const QString& method) const
{
    const Stored s = stored();
    return RestUrl::makeSigned(s.https, s.address, s.authPort, service, method, s.userID, s.tokenID);
}

QString DVNetworking::signedFileUrl(const QString& service, const QString& method) const
{
    const Stored s = stored();
    // Differs from signedAuthUrl() only in the port; the scheme comes from both ports together, so
    // it is the same for either URL.
    return RestUrl::makeSigned(s.https, s.address, s.filePort, service, method, s.userID, s.tokenID);
}

// Ends in one of three ways: an error without data when the URL is empty or the transport failed,
// data with an error when the server refused, or data alone. The endpoint helpers below rely on
// missing data coming with an error.
DVNetworking::Exchange DVNetworking::exchange(const QString& url, const std::optional<QByteArray>& body, bool arrayReply,
                                              int timeoutSeconds, const HttpHeaders& headers, qint64 replyLimit)
{
    Exchange result;
    if (url.isEmpty()) {
        result.error = badUrlError();
        logFailure(*result.error, url);
        return result;
    }
    HttpRequest request;
    request.url = url;
    request.headers = headers;
    // Keeps "no body" apart from "empty body": an empty optional gives false, an engaged but empty
    // array gives true, though request.body has no bytes in either case.
    request.hasBody = body.has_value();
    request.body = body.value_or(QByteArray());
    // The default argument 0 selects the client's own interval. With 60, the connection may take
    // up to 60 seconds and each silent stretch of the reply another 60, so a long reply that keeps
    // arriving can take more in total.
    const int seconds = timeoutSeconds > 0 ? timeoutSeconds : timeoutInterval();
    request.connectTimeoutSeconds = seconds;
    request.idleTimeoutSeconds = seconds;
    request.replyLimit = replyLimit;

    result.response = HttpTransport::perform(request);
    if (!result.response.ok()) {
        result.error = transportError(result.response);
        logFailure(*result.error, url);
        return result;
    }
    // Stored before the reply is judged, so callers receive the body of a refusal as well.
    result.data = result.response.body;
    result.error = ServerErrorReply::errorForReply(result.response.body, result.response.status, arrayReply);
    if (result.error)
        logFailure(*result.error, url);
    return result;
}

std::optional<QByteArray> DVNetworking::postWithURL(const QString& url, const std::optional<QByteArray>& body, ErrorOut error)
{
    Exchange done = exchange(url, body, false);
    if (error)
        *error = done.error;
    return done.data;
}

std::optional<QByteArray> DVNetworking::postWithURL1(const QString& url, const std::optional<QByteArray>& body, ErrorOut error)
{
    Exchange done = exchange(url, body, true);
    if (error)
        *error = done.error;
    return done.data;
}

bool DVNetworking::ping(bool https, const QString& address, const QString& port, int timeoutSeconds)
{
    // Looks at the transport result and ignores the error of the exchange, so a refusal or a
    // non-2xx status still proves that the port answers.
    return exchange(RestUrl::ping(https, address, port), std::nullopt, false, timeoutSeconds).response.ok();
}

std::optional<QVariantMap> DVNetworking::parsed(const Exchange& done, ErrorOut error)
{
    if (!done.data) {
        if (error)
            *error = done.error;
        return std::nullopt;
    }
    // The reply is parsed even when the server refused, so a body with "errcode" can give both an
    // object and an error.
    DVError parseError;
    auto object = JsonReply::parseObject(*done.data, &parseError);
    if (error) {
        // The request's error goes before the parse error: a failed status with an HTML body
        // reports the status, not the unreadable JSON.
        if (done.error)
            *error = done.error;
        else if (!object)
            *error = parseError;
        else
            error->reset();
    }
    return object;
}

bool DVNetworking::succeeded(const Exchange& done, ErrorOut error)
{
    if (error)
        *error = done.error;
    // An engaged but empty body counts as data, so a reply of zero bytes succeeds when no error
    // was found.
    return done.data.has_value() && !done.error;
}
