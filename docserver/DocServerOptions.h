#pragma once
// How a document server is started: where it keeps its state, where it listens and how it behaves.
#include <QString>

struct DocServerOptions {
    // The data folder: database, object files, keys and certificates. Made when missing.
    QString dataFolder;
    QString host = QStringLiteral("127.0.0.1");
    // 0: a free port chosen at start (tests); the program's defaults are 9999 and 9124 (9998 and 9123
    // over plain HTTP).
    int authPort = 0;
    int filePort = 0;
    bool https = true;
    // A seed file (accounts, libraries, sample content) applied at start; applying it again adds only
    // what is missing.
    QString seedFile;

    qint64 tokenLifetimeSeconds = 24 * 3600; // of inactivity
    qint64 objectUrlLifetimeSeconds = 3600;
    qint64 lockLifetimeMilliseconds = 600000; // a lock not refreshed for this long lapses
    int failedSignInsBeforeLock = 5;         // 0: never lock an account
    int accountLockMinutes = 30;

    // "server_version" of the server configuration (above 5 the client offers favourites).
    int serverVersion = 6;
    // The newest client version; an older client is told to update ("forced" when forcedUpdate).
    QString latestClientVersion;
    bool forcedUpdate = false;
    QString updateDownloadPath;
    // The archive served at GET /<updateDownloadPath> on the authentication port; empty: none.
    QString updateArchiveFile;
    // The terms of use the client shows after sign-in, when autoPopUserAgreement.
    bool autoPopUserAgreement = false;
    QString agreementText;
    bool enableStrongPassword = false;
    // The outside identity service: when thirdPartyId is set, the configuration offers ticket sign-in
    // with this id and page.
    QString thirdPartyId;
    QString thirdPartyAuthServer;

    // Multi-part uploads ("osoption"): the smallest part but the last, in bytes, and the most parts of
    // one upload. With multipartUnsupported "osoption" answers the error 501002 inside a 200 reply, as a
    // server whose object storage takes no multi-part uploads does.
    qint64 partMinSize = 4 * 1024 * 1024;
    int partMaxNum = 10000;
    bool multipartUnsupported = false;

    // One line per request on standard error.
    bool verbose = false;
};
