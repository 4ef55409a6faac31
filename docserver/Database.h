#pragma once
// The server's SQLite database: one connection shared by every request thread, serialised by one
// recursive lock. A request that checks and then changes several rows holds lock() for the whole of it,
// so no other request sees or makes a change in between. Every value reaches SQL through a bound
// parameter; statements are constant text.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <mutex>

struct sqlite3;
struct sqlite3_stmt;

class Statement;

class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (creating when missing) the database file and its tables.
    bool open(const QString& path, QString* error);
    void close();

    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock<std::recursive_mutex>(mutex_); }

    // One statement; runs it to the end when it returns no rows. False on an SQL error (logged).
    bool execute(const char* sql, const QVariantList& values = {});
    // The statement, prepared and bound, ready for Statement::next(). The caller holds lock().
    Statement query(const char* sql, const QVariantList& values = {});
    // Number of rows the last change touched.
    int changes() const;

    // A transaction that rolls back unless commit() is called; holds the lock for its life. Nested in
    // another one it joins the outer transaction.
    class Transaction {
    public:
        explicit Transaction(Database& database);
        ~Transaction();
        bool commit();

    private:
        Database& database_;
        std::unique_lock<std::recursive_mutex> guard_;
        bool outermost_ = false;
        bool done_ = false;
    };

private:
    friend class Statement;
    bool createSchema(QString* error);
    bool addMissingColumns(QString* error);
    bool hasColumn(const char* table, const QString& column);

    sqlite3* handle_ = nullptr;
    std::recursive_mutex mutex_;
};

// One prepared statement and its rows.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    bool isValid() const { return statement_ != nullptr; }
    // Steps to the next row; false at the end or on an error.
    bool next();
    QString text(int column) const;
    qint64 integer(int column) const;
    QByteArray blob(int column) const;
    bool isNull(int column) const;

private:
    friend class Database;
    Statement(sqlite3* handle, sqlite3_stmt* statement) : handle_(handle), statement_(statement) {}
    sqlite3* handle_;
    sqlite3_stmt* statement_;
};
