#pragma once
// The process-wide client of the document server's REST interface. Every endpoint is one synchronous
// POST on the calling thread, to a URL built from the writable sign-in record
// (DVGlobeInformation::defaultGlobeInformation): "http[s]://<address>:<port>/v1/<service>?method=<m>",
// with "&userid=..&tokenid=.." (percent-encoded) for signed-in calls. HTTPS is used unless the stored
// ports are exactly "9998" and "9123". Request bodies are UTF-8 JSON; no header is set except for the
// multipart requests.
//
// Outcomes: a reply whose JSON carries "errcode" is a server refusal (domain "com.valcrest", the code, the
// "errmsg"; see ServerErrorReply.h for the user info); a reply without it whose HTTP status is not 2xx is
// a server error with the status as code; no reply at all is a transport error (HttpTransportErrorDomain:
// -1009 not connected, -1001 timed out, -1202 certificate rejected, ...). Result styles of the endpoints:
//   raw     the reply data as it came (also when it carried an error); empty optional when none came;
//   parsed  the reply parsed as a JSON object whenever data came (also an error reply); empty when none;
//   bool    true when data came and no error was reported.
// Error out-parameters may be nullptr. Unless an operation says otherwise, one receives the request's
// error, or for parsed results the parse error, and is reset to an empty optional on success. With a raw
// or parsed result, look at the error first.
//
// Failed requests are logged as "error:<error>-->url:<URL without its query>": the token never appears
// in a log line or an error text. The client keeps no lock around requests; its own fields are guarded.
#include "platform/HttpTransport.h"
#include "session/DVError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

class DVGlobeInformation;

class DVNetworking {
public:
    using ErrorOut = std::optional<DVError>*;
    using LoginHandle = std::function<void(const std::optional<DVError>& error)>;

    // The shared instance, made once (thread-safe) and bound to the writable sign-in record.
    static DVNetworking& sharedNetworking();
    DVNetworking(const DVNetworking&) = delete;
    DVNetworking& operator=(const DVNetworking&) = delete;

    // True for the shared instance; the sign-ins and the sign-out require it.
    bool validateInstance() const;

    DVGlobeInformation& globeInfo() const { return globeInfo_; }
    QString serverAddress() const;
    QString serverAuthPort() const;
    QString serverFilePort() const;
    QString userID() const;
    QString tokenID() const;

    // False exactly when the stored authentication port is "9998" and the file port "9123".
    bool isHttpsServer() const;
    // The same test on candidate ports.
    static bool isHttpsServer(const QString& authPort, const QString& filePort);

    // The time-out of endpoint requests, in seconds (60 by default): a connection not made in that time,
    // or a reply that stays idle that long, ends the request as timed out (-1001). The server checks keep
    // their own 5 and 8 seconds.
    int timeoutInterval() const { return timeoutSeconds_.load(); }
    void setTimeoutInterval(int seconds);

    // One POST of the body (none when empty optional) to the URL; the reply data, empty when no reply
    // came. The error: the server error, else the transport error, else reset.
    std::optional<QByteArray> postWithURL(const QString& url, const std::optional<QByteArray>& body, ErrorOut error);
    // The same for replies that are JSON arrays: the outcome is read from the first element.
    std::optional<QByteArray> postWithURL1(const QString& url, const std::optional<QByteArray>& body, ErrorOut error);

    QVariantMap dicUpdateVersion() const;
    void setDicUpdateVersion(const QVariantMap& reply);
    QString notLoginAccountName() const;
    void setNotLoginAccountName(const QString& name);
    bool bRequestEntryError() const { return requestEntryError_.load(); }
    void setBRequestEntryError(bool value) { requestEntryError_.store(value); }

    // ---- Server check, sign-in and session ----

    // The stored server answers a ping on both ports (5 seconds each; any reply counts).
    bool reachability();
    // Pings the candidate ports asynchronously (8 seconds each) and, when both answer, stores the server
    // and writes the record; handle gets 1 then, 2 when a port did not answer. The token is emptied (in
    // memory) at once. handle runs on a background thread. Nothing happens without a handle.
    void serverConfigWithServer(const QString& server, const QString& authPort, const QString& filePort,
                                std::function<void(int handle)> handle);
    // Checks the client version, encrypts the password and signs in; on success stores the account and
    // writes the record, then refreshes the token. handle is called exactly once, before returning, with
    // the error or an empty optional.
    void loginWithAccountName(const QString& accountName, const QString& password, const LoginHandle& handle);
    // Sign-in with a ticket of the outside identity service; stores userName as the account name.
    void loginWithTicket(const QString& ticket, const QString& userName, const QString& authID, const LoginHandle& handle);
    // Only while signed in: tells the server, empties the account and writes the record, calls handle.
    void logoutCurrentAccountWithHandle(const std::function<void()>& handle);
    // The "expires" value of a token refresh, invalid when it failed.
    QVariant refreshToken();
    // The client-version reply ("result", "latest", "downloadurl"), empty when no reply came.
    std::optional<QVariantMap> requestCheckClientVersion(ErrorOut error);
    // A token of a second sign-in (for the web client) with the remembered account name and password;
    // null when it fails.
    QString getWebTokenid(const QString& accountName, const QString& password);

    // ---- Account and configuration ----

    std::optional<QVariantMap> requestQuota();
    std::optional<QVariantMap> requestUserInfo();
    QString strAccountName();
    std::optional<QVariantMap> getOEMConfigBySection(ErrorOut error);
    std::optional<QVariantMap> agreedToTermsOfUse(ErrorOut error);
    std::optional<QVariantMap> getAgreedToTermsOfUseState(ErrorOut error);
    // The error receives the request's failure or the parse error of a reply that is not JSON.
    std::optional<QVariantMap> getServerConfig(ErrorOut error = nullptr);
    QString getHostInfo();
    // The same with the scheme decided by the caller ("https_port" when https, else "port"), no
    // configuration asked.
    QString getHostInfoWithHttps(bool https);
    // Empty on any failure; the error receives only a server refusal (untouched otherwise).
    std::optional<QVariantMap> getDocShareConfig(ErrorOut error);
    // Needs a password sign-in earlier in this process (its account name is sent).
    void changeThePassword(const QString& oldPassword, const QString& newPassword, ErrorOut error);

    // ---- Documents ----

    // The libraries (raw). On an error: empty, the error mapped by the catalogue, and the session-ending
    // alert (until a session-ending code was met once).
    std::optional<QByteArray> requestEntries(ErrorOut error);
    std::optional<QVariantMap> getDocType(const QString& docID);
    // docType: a type name ("groupdoc") or number (1 the user's own documents).
    std::optional<QVariantMap> getInfoByDocType(const QVariant& docType);
    std::optional<QVariantMap> getPathByDocID(const QString& docID);
    // "/" + the category folder of the document's type + "/" + its name path; null when a piece is missing.
    QString convertDisplayPathByDocID(const QString& docID);
    std::optional<QVariantMap> getDirSuggestName(const QString& parentDocID, const QString& name);
    std::optional<QVariantMap> getFileSuggestName(const QString& parentDocID, const QString& name);
    // The category folder of a document type; null for an unknown type.
    static QString getDocTypePath(const QString& docType);
    // Parsed, error dropped; when the machine is not connected (-1009) an alert tells so.
    std::optional<QVariantMap> getInfoByPath(const QString& namePath);
    void addFavoriteFile(const QString& docID, ErrorOut error);
    void deleteFavoriteFile(const QString& docID, ErrorOut error);
    // The first element of the reply array; empty on any failure. The error receives only a server
    // refusal (untouched otherwise).
    std::optional<QVariantMap> checkFileFavorite(const QStringList& docIDs, ErrorOut error);
    // The user's favourites ("docinfos"); empty (with the error) on any failure or refusal.
    std::optional<QVariantMap> requestFavoriteList(ErrorOut error);
    // The document's external link: method "get", "open" (until endTime, microseconds since 1970, when
    // given) or "close"; the reply ({"link", "endtime"}), empty (with the error) on any failure or refusal.
    std::optional<QVariantMap> requestExternalLink(const QString& method, const QString& docID,
                                                   std::optional<qint64> endTime, ErrorOut error);
    // The folder listing (raw). On an error: empty, the unmapped error, and the session-ending alert.
    std::optional<QByteArray> requestDirectoryListWithDocID(const QString& docID, bool needAttr, ErrorOut error);
    // "ondup" 1: refuse a name that is taken.
    std::optional<QByteArray> requestCreateDirWithParentDocID(const QString& parentDocID, const QString& name, ErrorOut error);
    std::optional<QByteArray> requestCreateDirWithParentDocID(const QString& parentDocID, const QString& name,
                                                              qint64 ondup, ErrorOut error);
    bool requestRemoveFileWithDocID(const QString& docID, ErrorOut error);
    bool requestRemoveDirWithDocID(const QString& docID, ErrorOut error);
    // "ondup" 2: the server may take another free name; nameOnServer (may be nullptr) receives the name the
    // document has on the server after a success.
    bool requestRenameFileWithDocID(const QString& docID, const QString& newName, ErrorOut error,
                                    QString* nameOnServer = nullptr);
    bool requestRenameDirWithDocID(const QString& docID, const QString& newName, ErrorOut error,
                                   QString* nameOnServer = nullptr);
    bool requestMoveFileWithDocID(const QString& docID, const QString& destParentDocID, ErrorOut error);
    bool requestMoveDirWithDocID(const QString& docID, const QString& destParentDocID, ErrorOut error);
    std::optional<QVariantMap> requestLockFileWithDocID(const QString& docID, ErrorOut error);
    bool requestUnLockFileWithDocID(const QString& docID, ErrorOut error);
    std::optional<QVariantMap> requestRefreshLockFile(const QStringList& docIDs, ErrorOut error);
    std::optional<QVariantMap> requestGetDirLockInfoWithDocID(const QString& docID, ErrorOut error);
    // The whole content, fetched part by part ("sn" 0, 1, ...); empty when totalSize is 0 or a part fails.
    std::optional<QByteArray> requestFileDataWithDocID(const QString& docID, qint64 totalSize);
    // length bytes from offset (raw; errors dropped).
    std::optional<QByteArray> requestFileDataWithDocID(const QString& docID, qint64 size, qint64 offset);
    // Creates an empty file (multipart, "ondup" 3); raw.
    std::optional<QByteArray> requestCreateFileWithParentDocID(const QString& parentDocID, const QString& name,
                                                               ErrorOut error);
    // Replaces the file's content (multipart, "ondup" 3); raw, errors dropped.
    std::optional<QByteArray> requestUploadFileWithDocID(const QString& docID, const QByteArray& contents);

private:
    DVNetworking();

    // One request and what became of it.
    struct Exchange {
        std::optional<QByteArray> data;
        std::optional<DVError> error;
        HttpResponse response;
    };
    // A reply longer than replyLimit bytes fails as a transport error (DataLengthExceedsMaximum).
    Exchange exchange(const QString& url, const std::optional<QByteArray>& body, bool arrayReply,
                      int timeoutSeconds = 0, const HttpHeaders& headers = {},
                      qint64 replyLimit = HttpRequest::defaultReplyLimit);
    // A ping of /v1/ping: true when any reply came.
    bool ping(bool https, const QString& address, const QString& port, int timeoutSeconds);

    struct Stored {
        bool https;
        QString address, authPort, filePort, userID, tokenID;
    };
    Stored stored() const;
    QString authUrl(const QString& service, const QString& method) const;
    QString signedAuthUrl(const QString& service, const QString& method) const;
    QString signedFileUrl(const QString& service, const QString& method) const;

    // The common end of the parsed endpoints: parse when data came, hand out error or parse error.
    // The reply of "gethostinfo" (an empty map when it is no JSON object); empty when none came.
    std::optional<QVariantMap> requestHostInfo();
    std::optional<QVariantMap> parsed(const Exchange& exchange, ErrorOut error);
    bool succeeded(const Exchange& exchange, ErrorOut error);
    void finishSignIn(const Exchange& exchange, const QString& accountName, const LoginHandle& handle);
    std::optional<QByteArray> multipart(const QString& url, const QByteArray& content, const QByteArray& description,
                                        std::optional<DVError>* error);

    DVGlobeInformation& globeInfo_;
    std::atomic<int> timeoutSeconds_{60};
    std::atomic<bool> requestEntryError_{false};
    mutable std::mutex fieldsMutex_; // guards the two fields below
    QVariantMap dicUpdateVersion_;
    QString notLoginAccountName_;
};
