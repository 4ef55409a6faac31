// Two connections to one store file: a write that finds the other connection writing waits until that
// write ends, and gives up with SQLITE_BUSY once the connection's busy time-out has passed.
#include "store/DVSQLiteConnection.h"

#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>

namespace {

// A failed open is recorded but does not stop the test, so callers check the returned pointer.
std::unique_ptr<DVSQLiteConnection> openConnection(const QString& path, int busyTimeoutMs)
{
    int rc = 0;
    QString message;
    std::unique_ptr<DVSQLiteConnection> connection = DVSQLiteConnection::open(path, true, busyTimeoutMs, &rc, &message);
    EXPECT_EQ(rc, SQLITE_OK) << message.toStdString();
    return connection;
}

// From SetUp on, holder has a write transaction open with one uncommitted row, so a second
// connection's write is blocked until a test commits.
class BusyWait : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        path = folder.filePath(QStringLiteral("store.sqlite"));
        holder = openConnection(path, 2000);
        ASSERT_TRUE(holder);
        // Created before BEGIN, so the table is already committed and the second connection can
        // see it.
        ASSERT_EQ(holder->execute(QStringLiteral("CREATE TABLE t (v INTEGER)")), SQLITE_OK);
        // IMMEDIATE takes the write lock at once instead of at the first write.
        ASSERT_EQ(holder->execute(QStringLiteral("BEGIN IMMEDIATE")), SQLITE_OK);
        ASSERT_EQ(holder->execute(QStringLiteral("INSERT INTO t VALUES (1)")), SQLITE_OK);
    }
    void TearDown() override
    {
        // Still true when a test stopped before its COMMIT, for example at a failed ASSERT.
        if (holder && holder->inTransaction())
            holder->execute(QStringLiteral("ROLLBACK"));
    }
    qint64 rows(DVSQLiteConnection& connection)
    {
        return connection.scalar(QStringLiteral("SELECT count(*) FROM t")).toLongLong();
    }

    QTemporaryDir folder;
    QString path;
    std::unique_ptr<DVSQLiteConnection> holder;
};

} // namespace

TEST_F(BusyWait, AWriteWaitsForTheOtherConnectionsWriteToEnd)
{
    const std::unique_ptr<DVSQLiteConnection> waiter = openConnection(path, 60000);
    ASSERT_TRUE(waiter);
    // The INSERT below blocks this thread, so the COMMIT has to come from another one.
    std::thread ender([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        holder->execute(QStringLiteral("COMMIT"));
    });
    const int rc = waiter->execute(QStringLiteral("INSERT INTO t VALUES (2)"));
    // Joined before holder is used again, so two threads do not use that connection at once.
    ender.join();
    EXPECT_EQ(rc, SQLITE_OK) << waiter->lastErrorMessage().toStdString();
    EXPECT_EQ(rows(*holder), 2);
}

TEST_F(BusyWait, AWriteGivesUpOnceTheTimeOutHasPassed)
{
    const std::unique_ptr<DVSQLiteConnection> waiter = openConnection(path, 300);
    ASSERT_TRUE(waiter);
    const auto start = std::chrono::steady_clock::now();
    const int rc = waiter->execute(QStringLiteral("INSERT INTO t VALUES (2)"));
    const auto waited = std::chrono::steady_clock::now() - start;
    // Extended codes keep the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
    // 0xff is 5, SQLITE_BUSY.
    EXPECT_EQ(rc & 0xff, SQLITE_BUSY);
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    // Only a guard against a wait that never ends.
    EXPECT_LT(waited, std::chrono::seconds(30));
    // The holder's write is untouched and goes in.
    ASSERT_EQ(holder->execute(QStringLiteral("COMMIT")), SQLITE_OK);
    // The one row is the holder's; the INSERT that gave up left nothing behind.
    EXPECT_EQ(rows(*waiter), 1);
}
