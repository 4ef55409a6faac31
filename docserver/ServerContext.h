#pragma once
// Everything one running document server holds, shared by its request handlers.
#include "docserver/AccountStore.h"
#include "docserver/Database.h"
#include "docserver/DocServerOptions.h"
#include "docserver/DocumentStore.h"
#include "docserver/FaultInjector.h"
#include "docserver/FavoriteStore.h"
#include "docserver/LibraryMembers.h"
#include "docserver/LinkStore.h"
#include "docserver/LockStore.h"
#include "docserver/ObjectStorage.h"
#include "docserver/PasswordKey.h"
#include "docserver/RequestLog.h"
#include "docserver/SessionStore.h"
#include "docserver/UrlSigner.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

struct ServerContext {
    explicit ServerContext(const DocServerOptions& o)
        : options(o),
          accounts(database),
          sessions(database, o.tokenLifetimeSeconds),
          documents(database),
          members(database),
          locks(database, o.lockLifetimeMilliseconds),
          favorites(database),
          links(database)
    {
    }

    DocServerOptions options;
    Database database;
    AccountStore accounts;
    SessionStore sessions;
    DocumentStore documents;
    LibraryMembers members;
    LockStore locks;
    FavoriteStore favorites;
    LinkStore links;
    ObjectStorage objects;
    UrlSigner signer;
    PasswordKey passwordKey;
    FaultInjector faults;
    RequestLog requestLog;
    QByteArray adminSecret;

    // 0 until a port is stored; a URL that fileBaseUrl() builds before that ends in ":0".
    std::atomic<int> authPort{0};
    std::atomic<int> filePort{0};

    // "https://127.0.0.1:9124" for the file service: the base of object URLs.
    QString fileBaseUrl(const QString& host) const
    {
        return QStringLiteral("%1://%2:%3").arg(options.https ? QStringLiteral("https") : QStringLiteral("http"), host,
                                                QString::number(filePort.load()));
    }

    // Waits, but returns early when the server stops (so an injected delay never holds up a stop).
    // A test that held a step with a long delay lets it go with releasePauses().
    void pause(int milliseconds)
    {
        std::unique_lock guard(stopMutex);
        const quint64 generation = pauseReleases;
        stopSignal.wait_for(guard, std::chrono::milliseconds(milliseconds),
                            [&] { return stopping || pauseReleases != generation; });
    }
    // Ends the delays now in progress at once.
    void releasePauses()
    {
        std::lock_guard guard(stopMutex);
        ++pauseReleases;
        stopSignal.notify_all();
    }
    void signalStop()
    {
        std::lock_guard guard(stopMutex);
        stopping = true;
        stopSignal.notify_all();
    }

    // A stalled server answers nothing, as a stopped process would: new connections wait before their
    // handshake and requests before their handler, until the stall is lifted (or the server stops).
    void setStalled(bool value)
    {
        std::lock_guard guard(stopMutex);
        stalled = value;
        stopSignal.notify_all();
    }
    void waitWhileStalled()
    {
        std::unique_lock guard(stopMutex);
        if (stopping || !stalled)
            return;
        ++stalledWaits;
        stopSignal.wait(guard, [this] { return stopping || !stalled; });
        --stalledWaits;
    }
    // How many connections and requests wait for the stall to end.
    int stalledWaiters()
    {
        std::lock_guard guard(stopMutex);
        return stalledWaits;
    }

    std::mutex stopMutex;
    std::condition_variable stopSignal;
    bool stopping = false;
    bool stalled = false;
    int stalledWaits = 0;
    quint64 pauseReleases = 0;
};
