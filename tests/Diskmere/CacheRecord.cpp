/*
 * Searches every .sqlite file below the data folder for an item name and returns a record only
 * when exactly one row matches in all of them together. A store that cannot be opened or queried
 * adds no rows, so a failure looks like a missing file.
 */
#include "tests/Diskmere/CacheRecord.h"

#include "platform/Paths.h"

#include <QDirIterator>
#include <QFile>
#include <QList>

#include <sqlite3.h>

namespace {

// The records of server files with the name in one store file.
QList<CacheRecord> recordsIn(const QString& storeFile, const QString& name)
{
    QList<CacheRecord> found;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(storeFile).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it must be closed too.
        sqlite3_close(db);
        return found;
    }
    sqlite3_busy_timeout(db, 5000);
    // The left join keeps an item without a cache record; its bitmap is then NULL, which text()
    // turns into a null string.
    static const char kQuery[] = "SELECT i.backupPath, c.bitmap FROM DVItem i LEFT JOIN DVFileCache c ON c.dvItem = i.id "
                                 "WHERE i.entity = 'DVItem' AND i.name = ?1";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, kQuery, -1, &statement, nullptr) == SQLITE_OK) {
        const QByteArray bound = name.toUtf8();
        sqlite3_bind_text(statement, 1, bound.constData(), int(bound.size()), SQLITE_TRANSIENT);
        const auto text = [statement](int column) {
            const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            return value ? QString::fromUtf8(value) : QString();
        };
        while (sqlite3_step(statement) == SQLITE_ROW)
            found << CacheRecord{text(0), text(1)};
    }
    // The statement must go first, as sqlite3_close() refuses to close a connection that still has
    // one.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return found;
}

} // namespace

std::optional<CacheRecord> CacheRecord::ofFileNamed(const QString& name)
{
    QList<CacheRecord> found;
    QDirIterator it(Paths::dataHome(), {QStringLiteral("*.sqlite")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << recordsIn(it.next(), name);
    if (found.size() != 1)
        return std::nullopt;
    return found.first();
}
