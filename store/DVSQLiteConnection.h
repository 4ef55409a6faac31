#pragma once
// One connection to an SQLite database file, used by one thread at a time (each context has its own).
// Statements take their values as bound parameters only; prepared statements are kept for reuse.
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

class DVSQLiteConnection {
public:
    using RowHandler = std::function<void(const QVariantMap& row)>;

    // Opens the file for reading and writing (making it when `create`), with the busy time-out, foreign
    // keys on and write-ahead logging. nullptr on failure, with SQLite's result code and message.
    static std::unique_ptr<DVSQLiteConnection> open(const QString& path, bool create, int busyTimeoutMs,
                                                    int* resultCode, QString* message);
    ~DVSQLiteConnection();
    DVSQLiteConnection(const DVSQLiteConnection&) = delete;
    DVSQLiteConnection& operator=(const DVSQLiteConnection&) = delete;

    // Runs one statement; every result row goes to the handler as column name -> value (integers as
    // qint64, text as QString, NULL as a null QVariant). Answers SQLite's result code (SQLITE_OK on success).
    int execute(const QString& sql, const QVariantList& parameters = {}, const RowHandler& row = {});
    // The same, handing each result row to the handler as the statement itself, for readers that take
    // the columns they need straight from it (sqlite3_column_*); the statement is valid only during the call.
    using StatementHandler = std::function<void(sqlite3_stmt* statement)>;
    int executeStatement(const QString& sql, const QVariantList& parameters, const StatementHandler& row);
    // The first column of the first row, or a null QVariant; the result code in *resultCode.
    QVariant scalar(const QString& sql, const QVariantList& parameters = {}, int* resultCode = nullptr);
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;
    QString lastErrorMessage() const;
    int lastExtendedErrorCode() const;
    bool inTransaction() const;
    // How many times SQLite has had to prepare the connection's open statements again (a schema change
    // or a pragma expires them): each time costs as much as the first preparation.
    int repreparations() const;

    // The raw handle, for SQLite calls this class does not wrap.
    sqlite3* handle() const { return db_; }

private:
    explicit DVSQLiteConnection(sqlite3* db) : db_(db) {}
    sqlite3_stmt* prepared(const QString& sql, int* resultCode);
    // SQLite's own busy time-out sleeps a whole millisecond and more between tries, while another
    // connection's write here lasts a fraction of that: this one tries again after a yield, then short
    // and growing sleeps, within the same time-out.
    static int waitWhileBusy(void* connection, int tries);

    sqlite3* db_ = nullptr;
    int busyTimeoutMs_ = 0;
    std::chrono::steady_clock::time_point busySince_;
    QHash<QString, sqlite3_stmt*> statements_;
    // Statements SQLite could not make sense of (SQLITE_ERROR: syntax, too complex, an unknown column):
    // asked again they would fail again, so each is refused at once from then on.
    QHash<QString, int> refused_;
};
