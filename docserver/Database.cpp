/*
 * Wraps the one SQLite connection the stores share: open prepares it and brings the tables up to
 * date, query hands out a Statement to step through, and execute runs a statement to its end. SQL
 * errors are printed to stderr and show to the caller as false or as an invalid Statement. Methods
 * that hold the lock call others that take it again, so it has to be recursive. query and
 * Statement do not take it, so a reader must hold lock() until its last row is read.
 */
#include "docserver/Database.h"

#include <QFile>
#include <cstdio>
#include <sqlite3.h>

namespace {

// Version 1 of the layout. Documents form one table: libraries (kind 1, no parent), folders (2) and
// files (3); "library" names the library a document lies in, so rights are one lookup away.
const char* const schemaStatements[] = {
    "CREATE TABLE IF NOT EXISTS accounts ("
    " userid TEXT PRIMARY KEY, account TEXT NOT NULL UNIQUE COLLATE NOCASE, name TEXT NOT NULL,"
    " mail TEXT NOT NULL DEFAULT '', department TEXT NOT NULL DEFAULT '', roles TEXT NOT NULL DEFAULT '',"
    " usertype INTEGER NOT NULL DEFAULT 1, frozen INTEGER NOT NULL DEFAULT 0,"
    " agreed_terms INTEGER NOT NULL DEFAULT 0, quota INTEGER NOT NULL DEFAULT 0,"
    " salt BLOB, hash BLOB, iterations INTEGER NOT NULL DEFAULT 0,"
    " failed_signins INTEGER NOT NULL DEFAULT 0, locked_until INTEGER NOT NULL DEFAULT 0,"
    " pwd_control INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS tokens ("
    " token_hash TEXT PRIMARY KEY, userid TEXT NOT NULL, expires_at INTEGER NOT NULL,"
    " revoked INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS tickets ("
    " ticket_hash TEXT PRIMARY KEY, userid TEXT NOT NULL, expires_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS documents ("
    " docid TEXT PRIMARY KEY, parent TEXT, library TEXT NOT NULL, kind INTEGER NOT NULL,"
    " name TEXT NOT NULL, doctype TEXT NOT NULL DEFAULT '', rev TEXT NOT NULL,"
    " size INTEGER NOT NULL DEFAULT -1, object TEXT NOT NULL DEFAULT '', modified INTEGER NOT NULL,"
    " client_mtime INTEGER NOT NULL, creator TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX IF NOT EXISTS documents_parent ON documents(parent)",
    "CREATE INDEX IF NOT EXISTS documents_library ON documents(library)",
    "CREATE TABLE IF NOT EXISTS members ("
    " library TEXT NOT NULL, userid TEXT NOT NULL, attr INTEGER NOT NULL, PRIMARY KEY (library, userid))",
    "CREATE TABLE IF NOT EXISTS locks ("
    " docid TEXT PRIMARY KEY, userid TEXT NOT NULL, session TEXT NOT NULL, expires_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS favorites ("
    " userid TEXT NOT NULL, docid TEXT NOT NULL, PRIMARY KEY (userid, docid))",
    "CREATE TABLE IF NOT EXISTS links ("
    " docid TEXT PRIMARY KEY, userid TEXT NOT NULL, token TEXT NOT NULL UNIQUE, endtime INTEGER NOT NULL)",
    "PRAGMA user_version = 1",
};

void bindValues(sqlite3_stmt* statement, const QVariantList& values)
{
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& value = values.at(i);
        // SQLite counts parameters from 1, so values.at(0) fills the first placeholder.
        const int index = i + 1;
        // Only a variant without a value becomes NULL. In Qt 6 a null QString still counts as a
        // value and is stored as empty text, which the NOT NULL columns accept.
        if (value.isNull()) {
            sqlite3_bind_null(statement, index);
            continue;
        }
        switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
            sqlite3_bind_int64(statement, index, value.toLongLong());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes during the call; the local array is
            // gone before the statement is first stepped.
            sqlite3_bind_blob(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        // Types not listed above are stored in their text form.
        default: {
            const QByteArray text = value.toString().toUtf8();
            sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            break;
        }
        }
    }
}

} // namespace

Database::~Database()
{
    close();
}

bool Database::open(const QString& path, QString* error)
{
    auto guard = lock();
    // A second open on the same object lets go of the earlier connection first.
    close();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle_, flags, nullptr) != SQLITE_OK) {
        // SQLite normally hands out a handle even when opening fails, and the message lives in it,
        // so the text is taken before close() releases it.
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(handle_)));
        close();
        return false;
    }
    // A statement that meets another connection's lock retries for up to 5 seconds before it fails
    // as busy.
    sqlite3_busy_timeout(handle_, 5000);
    // With the write-ahead log, readers on other connections go on while one writes. NORMAL then
    // syncs less often: a power cut may lose the last commits but does not damage the file.
    execute("PRAGMA journal_mode = WAL");
    execute("PRAGMA synchronous = NORMAL");
    return createSchema(error);
}

void Database::close()
{
    auto guard = lock();
    if (handle_) {
        // If a Statement is still alive, the v2 call puts off the release until that one is
        // finalised, where sqlite3_close would refuse.
        sqlite3_close_v2(handle_);
        handle_ = nullptr;
    }
}

// Runs at every open. IF NOT EXISTS leaves a table that is already there as it is, so a column
// added to the statements reaches older databases only through addMissingColumns.
bool Database::createSchema(QString* error)
{
    for (const char* sql : schemaStatements) {
        if (!execute(sql)) {
            if (error)
                *error = QStringLiteral("cannot create the tables: %1").arg(QString::fromUtf8(sqlite3_errmsg(handle_)));
            return false;
        }
    }
    return addMissingColumns(error);
}

bool Database::hasColumn(const char* table, const QString& column)
{
    auto guard = lock();
    Statement row = query("SELECT 1 FROM pragma_table_info(?) WHERE name = ?", {QString::fromLatin1(table), column});
    return row.next();
}

// Columns added after the first layout: a database made before them gains each one with its default.
bool Database::addMissingColumns(QString* error)
{
    struct AddedColumn {
        const char* table;
        const char* column;
        const char* alter;
    };
    // A column listed here belongs in the CREATE TABLE statement too. SQLite adds a NOT NULL
    // column only with a default other than NULL, which existing rows then show: here pwd_control
    // reads 0 for old accounts.
    static const AddedColumn added[] = {
        {"accounts", "pwd_control", "ALTER TABLE accounts ADD COLUMN pwd_control INTEGER NOT NULL DEFAULT 0"},
    };
    for (const AddedColumn& column : added) {
        if (hasColumn(column.table, QString::fromLatin1(column.column)))
            continue;
        if (!execute(column.alter)) {
            if (error)
                *error = QStringLiteral("cannot add the column %1.%2: %3")
                             .arg(QString::fromLatin1(column.table), QString::fromLatin1(column.column),
                                  QString::fromUtf8(sqlite3_errmsg(handle_)));
            return false;
        }
    }
    return true;
}

// Only prepares and binds; the SQL first runs at the first step. On failure next() answers false
// at once, just as for a result without rows, and isValid() tells the two apart.
Statement Database::query(const char* sql, const QVariantList& values)
{
    sqlite3_stmt* statement = nullptr;
    if (!handle_ || sqlite3_prepare_v2(handle_, sql, -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "docserver: SQL error: %s\n", handle_ ? sqlite3_errmsg(handle_) : "not open");
        return Statement(handle_, nullptr);
    }
    bindValues(statement, values);
    return Statement(handle_, statement);
}

bool Database::execute(const char* sql, const QVariantList& values)
{
    auto guard = lock();
    Statement statement = query(sql, values);
    if (!statement.isValid())
        return false;
    int result;
    while ((result = sqlite3_step(statement.statement_)) == SQLITE_ROW) {
    }
    if (result != SQLITE_DONE) {
        std::fprintf(stderr, "docserver: SQL error: %s\n", sqlite3_errmsg(handle_));
        return false;
    }
    return true;
}

// Counts the rows of the latest INSERT, UPDATE or DELETE on the connection. No lock is taken here,
// so hold lock() from the execute to this call, or another thread's statement may be counted.
int Database::changes() const
{
    return handle_ ? sqlite3_changes(handle_) : 0;
}

// The guard lives as long as the object, which keeps statements of other threads that take the
// lock out of this transaction.
Database::Transaction::Transaction(Database& database) : database_(database), guard_(database.lock())
{
    // Inside an outer transaction this one only joins it: the outer one commits or rolls back.
    outermost_ = database_.handle_ && sqlite3_get_autocommit(database_.handle_) != 0;
    // IMMEDIATE takes the write lock now, so a transaction that reads first cannot fail at its
    // first write because another connection wrote in between.
    if (outermost_)
        database_.execute("BEGIN IMMEDIATE");
}

Database::Transaction::~Transaction()
{
    // Leaving the scope without commit(), as by an early return, undoes the work. An inner
    // transaction undoes nothing itself.
    if (outermost_ && !done_)
        database_.execute("ROLLBACK");
}

bool Database::Transaction::commit()
{
    done_ = true;
    // An inner transaction answers true although nothing is stored yet; the outer commit decides.
    return !outermost_ || database_.execute("COMMIT");
}

Statement::Statement(Statement&& other) noexcept : handle_(other.handle_), statement_(other.statement_)
{
    // The source must let go, or both destructors would finalise the same statement.
    other.statement_ = nullptr;
}

Statement::~Statement()
{
    if (statement_)
        sqlite3_finalize(statement_);
}

// False means the end of the rows or an error; the error is only printed.
bool Statement::next()
{
    if (!statement_)
        return false;
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW)
        return true;
    if (result != SQLITE_DONE)
        std::fprintf(stderr, "docserver: SQL error: %s\n", sqlite3_errmsg(handle_));
    return false;
}

QString Statement::text(int column) const
{
    // The text is fetched before its length: the fetch may convert the value to UTF-8, and the
    // byte count then fits that form.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return bytes ? QString::fromUtf8(bytes, sqlite3_column_bytes(statement_, column)) : QString();
}

qint64 Statement::integer(int column) const
{
    // NULL reads as 0.
    return sqlite3_column_int64(statement_, column);
}

QByteArray Statement::blob(int column) const
{
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    // SQLite gives a null pointer for an empty blob as well as for NULL, so both come back as an
    // empty array.
    return bytes ? QByteArray(bytes, sqlite3_column_bytes(statement_, column)) : QByteArray();
}

bool Statement::isNull(int column) const
{
    // Ask this before reading the column by another type, since a conversion leaves the reported
    // type undefined.
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}
