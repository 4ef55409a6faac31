/*
 * Wraps one SQLite handle: it opens and configures the file, runs SQL with bound values and turns
 * result rows into Qt values. A scalar query goes through the map-building call, which goes
 * through the statement-level one, so preparing, binding, stepping and resetting happen in a
 * single place. Compiled statements are cached by their exact SQL text and belong to the
 * connection until it is destroyed. Lock conflicts are waited out in a busy handler that SQLite
 * calls back with the connection object.
 */
#include "store/DVSQLiteConnection.h"

#include "platform/Log.h"

#include <QFile>
#include <algorithm>
#include <sqlite3.h>
#include <thread>

namespace {

// The index counts from 1, as SQLite numbers parameters. The value's own type picks the storage
// class, so true is stored as integer 1.
void bindValue(sqlite3_stmt* statement, int index, const QVariant& value)
{
    if (value.isNull()) {
        sqlite3_bind_null(statement, index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        sqlite3_bind_int64(statement, index, value.toBool() ? 1 : 0);
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        sqlite3_bind_int64(statement, index, value.toLongLong());
        break;
    case QMetaType::Double:
        sqlite3_bind_double(statement, index, value.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once; the local array is gone before the
        // statement is stepped.
        sqlite3_bind_blob64(statement, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        sqlite3_bind_text64(statement, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                            SQLITE_UTF8);
        break;
    }
    }
}

// The stored value's type decides, not the column's declared one: a boolean bound as 1 comes back
// as qint64 1. Text and blobs are copied because SQLite's pointers do not outlive the next step.
QVariant columnValue(sqlite3_stmt* statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                                          sqlite3_column_bytes(statement, column)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                                   sqlite3_column_bytes(statement, column)));
    default:
        return QVariant();
    }
}

} // namespace

std::unique_ptr<DVSQLiteConnection> DVSQLiteConnection::open(const QString& path, bool create, int busyTimeoutMs,
                                                             int* resultCode, QString* message)
{
    sqlite3* db = nullptr;
    // One thread at a time uses a connection (a context's runs under the context's lock): SQLite need not
    // lock the connection again around each of its calls, one per column of every row read.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    auto fail = [&](int code) -> std::unique_ptr<DVSQLiteConnection> {
        if (resultCode)
            *resultCode = code;
        // The message must be read before the close, since its text belongs to the handle. A
        // failed open usually still leaves a handle to close.
        if (message)
            *message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
        sqlite3_close_v2(db);
        return nullptr;
    };
    if (rc != SQLITE_OK)
        return fail(rc);
    sqlite3_extended_result_codes(db, 1);
    std::unique_ptr<DVSQLiteConnection> connection(new DVSQLiteConnection(db));
    connection->busyTimeoutMs_ = busyTimeoutMs;
    if (busyTimeoutMs > 0)
        sqlite3_busy_handler(db, &DVSQLiteConnection::waitWhileBusy, connection.get());
    // The first statement reads the file's header: a file that is no database fails here.
    rc = connection->execute(QStringLiteral("PRAGMA journal_mode=WAL"));
    // SQLite keeps this setting per connection, not in the file, so each open has to turn it on.
    if (rc == SQLITE_OK)
        rc = connection->execute(QStringLiteral("PRAGMA foreign_keys=ON"));
    if (rc == SQLITE_OK)
        rc = connection->execute(QStringLiteral("PRAGMA synchronous=NORMAL"));
    if (rc != SQLITE_OK) {
        if (resultCode)
            *resultCode = rc;
        if (message)
            *message = connection->lastErrorMessage();
        return nullptr;
    }
    if (resultCode)
        *resultCode = SQLITE_OK;
    return connection;
}

int DVSQLiteConnection::waitWhileBusy(void* connection, int tries)
{
    auto* self = static_cast<DVSQLiteConnection*>(connection);
    const auto now = std::chrono::steady_clock::now();
    // Try 0 starts a new wait and sets its clock. Returning 0 later makes SQLite give up on the
    // lock, and 1 makes it try again.
    if (tries == 0)
        self->busySince_ = now;
    else if (now - self->busySince_ >= std::chrono::milliseconds(self->busyTimeoutMs_))
        return 0;
    if (tries < 4) {
        std::this_thread::yield();
        return 1;
    }
    // 50 us, doubled every 8 tries, at most 2 ms.
    const int doublings = std::min((tries - 4) / 8, 5);
    // Tries 4 to 11 sleep 50 us, 12 to 19 sleep 100 us, and so on; from try 44 the shift stays at
    // 5, giving 1600 us.
    std::this_thread::sleep_for(std::min(std::chrono::microseconds(50 << doublings), std::chrono::microseconds(2000)));
    return 1;
}

DVSQLiteConnection::~DVSQLiteConnection()
{
    // Statements go first: sqlite3_close_v2 keeps the handle alive while one is left unfinalized.
    for (sqlite3_stmt* statement : std::as_const(statements_))
        sqlite3_finalize(statement);
    sqlite3_close_v2(db_);
}

sqlite3_stmt* DVSQLiteConnection::prepared(const QString& sql, int* resultCode)
{
    if (sqlite3_stmt* statement = statements_.value(sql)) {
        *resultCode = SQLITE_OK;
        return statement;
    }
    // A refusal lasts as long as the connection, so SQL naming a table must not be tried before
    // that table exists.
    if (const auto refused = refused_.constFind(sql); refused != refused_.cend()) {
        *resultCode = refused.value();
        return nullptr;
    }
    sqlite3_stmt* statement = nullptr;
    const QByteArray text = sql.toUtf8();
    *resultCode = sqlite3_prepare_v3(db_, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                                     nullptr);
    if (*resultCode != SQLITE_OK) {
        // Other codes, such as a busy database, may pass, so they are not remembered and the next
        // call prepares again.
        if (*resultCode == SQLITE_ERROR) {
            Log::write(QStringLiteral("ERROR: the item store cannot prepare a statement: %1 (%2)")
                           .arg(lastErrorMessage(), sql.left(200)));
            refused_.insert(sql, *resultCode);
        }
        sqlite3_finalize(statement);
        return nullptr;
    }
    statements_.insert(sql, statement);
    return statement;
}

int DVSQLiteConnection::execute(const QString& sql, const QVariantList& parameters, const RowHandler& row)
{
    QStringList names;
    return executeStatement(sql, parameters, [&](sqlite3_stmt* statement) {
        if (!row)
            return;
        const int count = sqlite3_column_count(statement);
        if (names.isEmpty()) {
            for (int c = 0; c < count; ++c)
                names << QString::fromUtf8(sqlite3_column_name(statement, c));
        }
        QVariantMap values;
        // Two result columns with the same name share one map entry, and the later one wins; give
        // them aliases.
        for (int c = 0; c < count; ++c)
            values.insert(names.at(c), columnValue(statement, c));
        row(values);
    });
}

// A row handler may run other SQL on this connection, but not the same text: both runs would share
// one cached statement.
int DVSQLiteConnection::executeStatement(const QString& sql, const QVariantList& parameters, const StatementHandler& row)
{
    int rc = SQLITE_OK;
    sqlite3_stmt* statement = prepared(sql, &rc);
    if (!statement)
        return rc;
    for (int i = 0; i < parameters.size(); ++i)
        bindValue(statement, i + 1, parameters.at(i));
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (row)
            row(statement);
    }
    // Resetting ends the statement's hold on its read lock, also after a failed step, and makes it
    // ready for reuse. Clearing the bindings keeps a later run with fewer parameters from
    // inheriting old values.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

QVariant DVSQLiteConnection::scalar(const QString& sql, const QVariantList& parameters, int* resultCode)
{
    QVariant value;
    bool first = true;
    const int rc = execute(sql, parameters, [&](const QVariantMap& row) {
        if (first && !row.isEmpty())
            value = row.first();
        first = false;
    });
    // A null value with SQLITE_OK means no row or a stored NULL; only the code tells these from a
    // failure.
    if (resultCode)
        *resultCode = rc;
    return value;
}

int DVSQLiteConnection::changes() const { return sqlite3_changes(db_); }

QString DVSQLiteConnection::lastErrorMessage() const { return QString::fromUtf8(sqlite3_errmsg(db_)); }

int DVSQLiteConnection::lastExtendedErrorCode() const { return sqlite3_extended_errcode(db_); }

int DVSQLiteConnection::repreparations() const
{
    int count = 0;
    // The walk covers every open statement of the handle, and the 0 leaves the counters running,
    // so the count is cumulative.
    for (sqlite3_stmt* statement = sqlite3_next_stmt(db_, nullptr); statement; statement = sqlite3_next_stmt(db_, statement))
        count += sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_REPREPARE, 0);
    return count;
}

// SQLite leaves autocommit mode at BEGIN and returns to it on commit or rollback, including a
// rollback it makes itself after some errors.
bool DVSQLiteConnection::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }
