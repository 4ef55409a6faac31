#pragma once
// The store file of one account: "<COREDATA>/<account identifier>.sqlite", an SQLite database in
// write-ahead-log mode with foreign keys on. Opening checks the file: a file that is no database, is
// damaged, or holds another model (another name or version) is replaced by a new empty store without
// asking anybody; any other failure (the file is locked by another program, cannot be opened or read) is
// an error and the file is kept as it is.
//
// The store hands out object keys (never used twice, also across runs), opens one connection per context,
// and keeps the in-memory item flags (DVTransientFlags). Safe from any thread.
#include "session/DVError.h"
#include "store/DVSQLiteConnection.h"
#include "store/DVTransientFlags.h"

#include <QString>
#include <memory>
#include <mutex>

// The error domain of the item store's own failures; codes are SQLite's result codes, and 9999 for a store
// that could not be opened at all.
inline const QString DVItemStoreErrorDomain = QStringLiteral("com.valcrest.Diskmere.ItemStore");
inline constexpr int DVItemStoreErrorOpenFailed = 9999;

class DVPersistentStore {
public:
    static constexpr int defaultBusyTimeoutMs = 10000;

    // Opens the store at the path (making its folder and the file when missing). nullptr when the store
    // cannot be used; then *error (code 9999, "Failed to initialize the application's saved data") holds
    // the cause under "NSUnderlyingError".
    static std::shared_ptr<DVPersistentStore> addPersistentStore(const QString& path, DVError* error = nullptr,
                                                                 int busyTimeoutMs = defaultBusyTimeoutMs);
    // Removes the database file and the files SQLite keeps beside it ("-wal", "-shm", "-journal"). False,
    // with the error of the first removal that failed, when one of them stays.
    static bool removeSQLiteFilesAtStoreURL(const QString& path, DVError* error = nullptr);

    const QString& path() const { return path_; }
    int busyTimeoutMs() const { return busyTimeoutMs_; }

    // A new connection for one context.
    std::unique_ptr<DVSQLiteConnection> openConnection(DVError* error) const;
    // The key of a new object; 0 when the store cannot give one. The connection must not be inside a
    // transaction of its own.
    qint64 newObjectKey(DVSQLiteConnection& connection, DVError* error);

    DVTransientFlags& transientFlags() { return transientFlags_; }

    // The error of a failed statement on the connection.
    static DVError errorOfConnection(const DVSQLiteConnection& connection, int resultCode);

private:
    DVPersistentStore(const QString& path, int busyTimeoutMs) : path_(path), busyTimeoutMs_(busyTimeoutMs) {}

    QString path_;
    int busyTimeoutMs_;
    std::mutex keyMutex_;
    qint64 nextKey_ = 0;
    qint64 endKey_ = 0;
    DVTransientFlags transientFlags_;
};
