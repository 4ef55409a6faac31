/*
 * Brings the SQLite file of an account into a usable state, then gives out connections and object
 * keys from it. addPersistentStore runs checkStore, which makes the tables in an empty file and
 * tests the model and the pages of the database; when that asks for a replacement, the files are
 * deleted and the check runs a second time. A store object exists only for a path that passed, so
 * openConnection does not repeat these tests. newObjectKey shares one block of keys among the
 * threads under a mutex, while the end of the block is kept in the metadata table.
 */
#include "store/DVPersistentStore.h"

#include "platform/Log.h"
#include "platform/PrivateFiles.h"
#include "session/DVPathIndicator.h"
#include "session/FileManagerCreate.h"
#include "store/FileSystem/FileSystemModel.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <sqlite3.h>

namespace {

// One write to the store covers 256 new objects; a run that ends early wastes at most 255 keys.
constexpr qint64 keysPerReservation = 256;
// Used for the presence test only: the SQL below spells the table name out, so a rename has to
// change both.
const QString metadataTable = QStringLiteral("DVStoreMetadata");

// Replace costs the user the file, so it is answered only for damage or another model; a lock or a
// read error must end in Fail.
enum class StoreCheck { Ready, Replace, Fail };

DVError storeError(int code, const QString& description)
{
    return DVError(DVItemStoreErrorDomain, code, description);
}

// Extended result codes keep the primary code in their low byte: SQLITE_CORRUPT_VTAB is 267, and
// 267 & 0xff gives 11, SQLITE_CORRUPT. Without the mask such a file would count as merely
// unreadable and be kept.
bool isDamage(int resultCode)
{
    const int primary = resultCode & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT;
}

// Makes the tables of the model in an empty database, inside one transaction.
int createSchema(DVSQLiteConnection& connection)
{
    // IMMEDIATE takes the write lock at once, so no other process can add tables between the count
    // and the commit.
    int rc = connection.execute(QStringLiteral("BEGIN IMMEDIATE"));
    if (rc != SQLITE_OK)
        return rc;
    // Another process may have made the store meanwhile.
    const qint64 tables = connection.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table'"), {}, &rc)
                              .toLongLong();
    // When tables have appeared since the caller's count, nothing is made and the empty
    // transaction commits; holdsThisModel then judges what the other process wrote.
    if (rc == SQLITE_OK && tables == 0) {
        QStringList statements = FileSystemModel::shared().schemaStatements();
        statements << QStringLiteral("CREATE TABLE \"DVStoreMetadata\" (\"key\" TEXT PRIMARY KEY, \"value\")");
        for (const QString& statement : std::as_const(statements)) {
            rc = connection.execute(statement);
            if (rc != SQLITE_OK)
                break;
        }
        // The first key is 1, which leaves 0 free as the failure value of newObjectKey.
        const QList<QVariantList> metadata{{QStringLiteral("model"), FileSystemModel::modelName},
                                           {QStringLiteral("version"), FileSystemModel::modelVersion},
                                           {QStringLiteral("nextObjectID"), qint64(1)}};
        for (const QVariantList& entry : metadata) {
            // Also catches a failed CREATE from the loop above, so its code reaches the end
            // without being overwritten.
            if (rc != SQLITE_OK)
                break;
            rc = connection.execute(QStringLiteral("INSERT INTO \"DVStoreMetadata\" (\"key\", \"value\") VALUES (?, ?)"), entry);
        }
    }
    if (rc == SQLITE_OK)
        rc = connection.execute(QStringLiteral("COMMIT"));
    // A failed COMMIT can leave the transaction open, hence the rollback here too. Its own result
    // is ignored so that rc still names the first failure.
    if (rc != SQLITE_OK)
        connection.execute(QStringLiteral("ROLLBACK"));
    return rc;
}

// Whether the database holds this model: the metadata names it and carries its version, and every table
// of the model is there.
bool holdsThisModel(DVSQLiteConnection& connection, int* rc)
{
    // False has two meanings, told apart by *rc: SQLITE_OK says the file was read and holds
    // something else, any other code says that reading failed.
    QSet<QString> tables;
    *rc = connection.execute(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"), {},
                             [&](const QVariantMap& row) { tables.insert(row.value(QStringLiteral("name")).toString()); });
    // The metadata table must be known to exist before it is queried. Selecting from a missing
    // table gives SQLITE_ERROR, which isDamage does not accept, so a foreign database would end in
    // Fail instead of Replace.
    if (*rc != SQLITE_OK || !tables.contains(metadataTable))
        return false;
    for (const QString& table : {QStringLiteral("DVItem"), QStringLiteral("DVFileCache"), QStringLiteral("DVFileUpload"),
                                 QStringLiteral("DVDirectUpload"), QStringLiteral("DVLog")}) {
        if (!tables.contains(table))
            return false;
    }
    const QString name = connection.scalar(QStringLiteral("SELECT value FROM \"DVStoreMetadata\" WHERE key = 'model'"), {}, rc).toString();
    if (*rc != SQLITE_OK)
        return false;
    const QVariant version = connection.scalar(QStringLiteral("SELECT value FROM \"DVStoreMetadata\" WHERE key = 'version'"), {}, rc);
    return *rc == SQLITE_OK && name == FileSystemModel::modelName && version.toLongLong() == FileSystemModel::modelVersion;
}

// Runs from the cheap tests to the full read of the file. The connection is local and is destroyed
// on return, before the caller removes the files. *cause is set for each result but Ready.
StoreCheck checkStore(const QString& path, int busyTimeoutMs, DVError* cause)
{
    // Every document name and path is in the store: it and its companions are the user's alone. SQLite
    // gives the -wal and -shm files the mode of the store file, so that one is made 0600 first.
    PrivateFiles::makeFile(path);
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        PrivateFiles::restrictFile(path + suffix);
    int rc = SQLITE_OK;
    QString message;
    std::unique_ptr<DVSQLiteConnection> connection = DVSQLiteConnection::open(path, true, busyTimeoutMs, &rc, &message);
    if (!connection) {
        *cause = storeError(rc, message);
        // A locked file gives SQLITE_BUSY, which is no damage: the result is Fail and the file
        // stays.
        return isDamage(rc) ? StoreCheck::Replace : StoreCheck::Fail;
    }
    const qint64 tables = connection->scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table'"), {}, &rc)
                              .toLongLong();
    // No tables at all means a new or empty file, not another model, so it is filled instead of
    // replaced.
    if (rc == SQLITE_OK && tables == 0)
        rc = createSchema(*connection);
    if (rc != SQLITE_OK) {
        *cause = storeError(rc, connection->lastErrorMessage());
        return isDamage(rc) ? StoreCheck::Replace : StoreCheck::Fail;
    }
    if (!holdsThisModel(*connection, &rc)) {
        // Three cases meet here: a clean read of another model (rc is SQLITE_OK) and damage found
        // while reading both go on to Replace, and any other failure keeps the file.
        if (rc != SQLITE_OK && !isDamage(rc)) {
            *cause = storeError(rc, connection->lastErrorMessage());
            return StoreCheck::Fail;
        }
        *cause = storeError(SQLITE_FORMAT, QStringLiteral("the store holds another model"));
        return StoreCheck::Replace;
    }
    QStringList problems;
    // quick_check answers one row "ok" for a sound database and otherwise a row for each problem.
    rc = connection->execute(QStringLiteral("PRAGMA quick_check"), {}, [&](const QVariantMap& row) {
        problems << row.first().toString();
    });
    if (rc != SQLITE_OK) {
        *cause = storeError(rc, connection->lastErrorMessage());
        return isDamage(rc) ? StoreCheck::Replace : StoreCheck::Fail;
    }
    // The whole list is compared, so an answer without rows counts as damage as well.
    if (problems != QStringList{QStringLiteral("ok")}) {
        *cause = storeError(SQLITE_CORRUPT, problems.join(QStringLiteral("; ")));
        return StoreCheck::Replace;
    }
    return StoreCheck::Ready;
}

} // namespace

std::shared_ptr<DVPersistentStore> DVPersistentStore::addPersistentStore(const QString& path, DVError* error,
                                                                         int busyTimeoutMs)
{
    // Each failure leaves through here: the log gets the precise cause, the caller the general
    // error with the cause inside.
    auto failed = [&](const DVError& cause) -> std::shared_ptr<DVPersistentStore> {
        Log::write(QStringLiteral("ERROR: the item store %1 cannot be opened: %2").arg(path, cause.description()));
        if (error) {
            QVariantMap userInfo;
            userInfo.insert(QStringLiteral("NSUnderlyingError"), cause.toVariantMap());
            *error = DVError(DVItemStoreErrorDomain, DVItemStoreErrorOpenFailed,
                             QStringLiteral("Failed to initialize the application's saved data"), userInfo);
        }
        return nullptr;
    };
    if (path.isEmpty())
        return failed(storeError(SQLITE_CANTOPEN, QStringLiteral("no path for the item store")));
    if (!FileManagerCreate::createDirectoryIfNotExist(QFileInfo(path).absolutePath()))
        return failed(storeError(SQLITE_CANTOPEN, QStringLiteral("no folder for the item store")));
    PrivateFiles::makeFolder(QFileInfo(path).absolutePath(), DVPathIndicator::pathForApplicationSupport());

    DVError cause;
    StoreCheck check = checkStore(path, busyTimeoutMs, &cause);
    if (check == StoreCheck::Replace) {
        // The store is a cache of the server's state: a damaged one is thrown away and made anew once.
        Log::write(QStringLiteral("NOTE: the item store %1 is replaced by a new one: %2").arg(path, cause.description()));
        DVError removal;
        // If a file cannot be removed the store is given up, as a new database beside an old
        // journal or log could have stale pages played into it.
        if (!removeSQLiteFilesAtStoreURL(path, &removal)) {
            Log::write(QStringLiteral("could not remove has changed sqilte"));
            return failed(removal);
        }
        // A second Replace is not acted on: it falls into the test below and fails, so a file that
        // is damaged again cannot cause an endless loop.
        check = checkStore(path, busyTimeoutMs, &cause);
    }
    if (check != StoreCheck::Ready)
        return failed(cause);
    // The constructor is private, which std::make_shared could not call.
    return std::shared_ptr<DVPersistentStore>(new DVPersistentStore(path, busyTimeoutMs));
}

bool DVPersistentStore::removeSQLiteFilesAtStoreURL(const QString& path, DVError* error)
{
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        const QByteArray file = QFile::encodeName(path + suffix);
        // A file that is not there is as good as removed; the companions often do not exist.
        if (::unlink(file.constData()) != 0 && errno != ENOENT) {
            // Saved at once, because building the strings below may change errno.
            const int cause = errno;
            if (error)
                *error = DVError(NSPOSIXErrorDomain, cause, QStringLiteral("%1: %2").arg(path + suffix, QString::fromLocal8Bit(strerror(cause))));
            return false;
        }
    }
    return true;
}

// Touches no shared mutable state, so it needs no lock. *error is left alone on success.
std::unique_ptr<DVSQLiteConnection> DVPersistentStore::openConnection(DVError* error) const
{
    int rc = SQLITE_OK;
    QString message;
    std::unique_ptr<DVSQLiteConnection> connection = DVSQLiteConnection::open(path_, false, busyTimeoutMs_, &rc, &message);
    if (!connection && error)
        *error = storeError(rc, message);
    return connection;
}

qint64 DVPersistentStore::newObjectKey(DVSQLiteConnection& connection, DVError* error)
{
    // Held across the UPDATE too, or two threads that find the block used up would both reserve
    // one and overwrite each other's range.
    std::lock_guard lock(keyMutex_);
    if (nextKey_ >= endKey_) {
        // Keys are reserved in blocks in the store itself, so no key is handed out twice, not even by
        // another run; the unused rest of a block is simply never used.
        int rc = SQLITE_OK;
        // RETURNING gives the value after the addition, in the same statement, so two processes
        // cannot read the same end. Inside an open transaction a rollback would undo the
        // reservation while this block stayed in use.
        const QVariant end = connection.scalar(
            QStringLiteral("UPDATE \"DVStoreMetadata\" SET value = value + ? WHERE key = 'nextObjectID' RETURNING value"),
            {keysPerReservation}, &rc);
        if (rc != SQLITE_OK || end.isNull()) {
            // A null without an SQLite error means the counter row is missing or empty, reported
            // as SQLITE_CORRUPT. The block fields are unchanged, so the next call tries again.
            if (error)
                *error = errorOfConnection(connection, rc == SQLITE_OK ? SQLITE_CORRUPT : rc);
            return 0;
        }
        // On a new store the counter goes from 1 to 257, giving keys 1 to 256; the next block ends
        // at 513 and starts at 257.
        endKey_ = end.toLongLong();
        nextKey_ = endKey_ - keysPerReservation;
    }
    return nextKey_++;
}

// Takes the connection's message as it is now, so call it before running another statement, a
// ROLLBACK included.
DVError DVPersistentStore::errorOfConnection(const DVSQLiteConnection& connection, int resultCode)
{
    return storeError(resultCode, connection.lastErrorMessage());
}
