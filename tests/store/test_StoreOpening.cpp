// Opening the account's store file: a damaged store or one of another format is replaced by a new one
// without an error; a store that is locked or cannot be opened is an error and the file stays.
#include "store/DVItemManager.h"
#include "store/DVPersistentStore.h"
#include "store/DVSQLiteConnection.h"
#include "session/DVPathIndicator.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Each test works on an account ID of its own, so the store files of earlier tests in the same
// process play no part. Tests touch the file directly only while no manager made by
// makeStoreWithOneRow is alive.
class StoreOpening : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter replaces the first two characters: 7 gives "07", 12 gives "12". The ID keeps
        // its 32 characters up to counter 99; a third digit would make it longer.
        accountID = QStringLiteral("0123456789ABCDEF0123456789ABCDEF").replace(0, 2, QString::number(++counter).rightJustified(2, '0'));
        path = DVItemManager::storePathWithName(accountID);
        // Makes the folder but not the file, so the first manager of a test starts without a
        // store.
        QDir().mkpath(QFileInfo(path).absolutePath());
    }
    // A store with one log row, closed again.
    void makeStoreWithOneRow()
    {
        // The manager is a local so that its end closes the store before the caller reopens or
        // spoils the file. The helper returns void because the ASSERT macros leave it with a plain
        // return.
        DVItemManager manager(accountID);
        ASSERT_TRUE(manager.isReady());
        ASSERT_TRUE(manager.createSuccessDVLog(QStringLiteral("/Libraries.localized/Team/New")));
    }
    static int counter;
    QString accountID;
    QString path;
};

int StoreOpening::counter = 0;

} // namespace

TEST_F(StoreOpening, TheStoreLiesInTheCoreDataFolderNamedAfterTheAccount)
{
    EXPECT_EQ(path, DVPathIndicator::pathForCoreDataStorage() + "/" + accountID + ".sqlite");
    DVItemManager manager(accountID);
    ASSERT_TRUE(manager.isReady());
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_FALSE(manager.storeOpenError());
    // The root and its ".Trashes" are made with the store.
    EXPECT_EQ(manager.rootItem()->accountID(), accountID);
    EXPECT_EQ(manager.rootItem()->flag(), DVItemFlagRoot);
    EXPECT_TRUE(manager.itemWithDisplayPath(QStringLiteral("/.Trashes")));
}

TEST_F(StoreOpening, AReopenedStoreKeepsItsRecordsAndNeverReusesAKey)
{
    makeStoreWithOneRow();
    DVObjectID first;
    {
        // The block ends this manager before the next one opens the same file; the object ID is
        // kept outside to be compared later.
        DVItemManager manager(accountID);
        const auto rows = manager.submanagedObjectContext()->fetch<DVLog>(DVFetchRequest(QStringLiteral("DVLog")));
        ASSERT_EQ(rows.size(), 1);
        first = rows.first()->objectID();
        EXPECT_EQ(rows.first()->fileName(), "New");
    }
    DVItemManager manager(accountID);
    const auto later = manager.submanagedObjectContext()->insertNewObject<DVLog>(QStringLiteral("DVLog"));
    EXPECT_GT(later->objectID().key(), first.key());
    // A second root is never made for the same account.
    EXPECT_EQ(manager.submanagedObjectContext()->fetch<DVRoot>(DVFetchRequest(QStringLiteral("DVRoot"))).size(), 1);
}

TEST_F(StoreOpening, ADamagedStoreOrOneOfAnotherFormatIsReplacedWithoutAnError)
{
    struct Case {
        const char* what;
        std::function<void(const QString&)> spoil;
    };
    // The cases fail at different depths: the first has no SQLite header, the second keeps its
    // first 4096 bytes and so still begins like a database, and the third is a sound database with
    // a foreign table.
    const std::vector<Case> cases{
        {"not a database", [](const QString& p) { TestSupport::writeFile(p, QByteArray(8192, 'x')); }},
        {"damaged pages",
         [](const QString& p) {
             QFile file(p);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             file.seek(4096);
             file.write(QByteArray(8192, '\xff'));
         }},
        {"another model",
         [](const QString& p) {
             QFile::remove(p);
             int rc = 0;
             auto db = DVSQLiteConnection::open(p, true, 1000, &rc, nullptr);
             ASSERT_TRUE(db);
             ASSERT_EQ(db->execute(QStringLiteral("CREATE TABLE ZITEM (Z_PK INTEGER PRIMARY KEY, ZNAME TEXT)")), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Called by hand to give each case a new account and path; otherwise a case would start
        // from the store its predecessor had replaced.
        SetUp();
        makeStoreWithOneRow();
        c.spoil(path);
        // SQLite prefers pages in a "-wal" file to those in the main file, so a leftover one could
        // hide the damage.
        QFile::remove(path + "-wal");
        QFile::remove(path + "-shm");
        DVItemManager manager(accountID);
        ASSERT_TRUE(manager.isReady());
        EXPECT_FALSE(manager.storeOpenError());
        // The row made before is gone, which tells a new store from a repaired one.
        EXPECT_TRUE(manager.submanagedObjectContext()->fetch<DVLog>(DVFetchRequest(QStringLiteral("DVLog"))).isEmpty());
        EXPECT_TRUE(manager.rootItem());
        EXPECT_TRUE(manager.createSuccessDVLog(QStringLiteral("/x")));
    }
    EXPECT_TRUE(TestSupport::logContains(QStringLiteral("is replaced by a new one")));
}

TEST_F(StoreOpening, ALockedStoreIsAnErrorAndTheFileIsKept)
{
    makeStoreWithOneRow();
    int rc = 0;
    auto holder = DVSQLiteConnection::open(path, false, 0, &rc, nullptr);
    ASSERT_TRUE(holder);
    // In WAL mode BEGIN EXCLUSIVE alone still lets other connections read. The exclusive locking
    // mode, set before the transaction, keeps them out as well.
    ASSERT_EQ(holder->execute(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")), 0);
    ASSERT_EQ(holder->execute(QStringLiteral("BEGIN EXCLUSIVE")), 0);
    // Changes a column and no row count, so the single row can still be counted at the end.
    ASSERT_EQ(holder->execute(QStringLiteral("UPDATE \"DVLog\" SET \"opType\" = 0")), 0);

    DVItemManager locked(accountID, 200);
    EXPECT_FALSE(locked.isReady());
    ASSERT_TRUE(locked.storeOpenError());
    EXPECT_EQ(locked.storeOpenError()->code(), DVItemStoreErrorOpenFailed);
    EXPECT_EQ(locked.storeOpenError()->description(), "Failed to initialize the application's saved data");
    EXPECT_TRUE(locked.storeOpenError()->userInfo().contains("NSUnderlyingError"));
    // Without a store there is no context, and a lookup gives null even for the root.
    EXPECT_FALSE(locked.submanagedObjectContext());
    EXPECT_FALSE(locked.itemWithDisplayPath(QStringLiteral("/")));

    holder->execute(QStringLiteral("COMMIT"));
    // In exclusive locking mode COMMIT does not give the file lock back; closing the connection
    // does, so this must come before the reopening.
    holder.reset();
    DVItemManager reopened(accountID);
    ASSERT_TRUE(reopened.isReady());
    EXPECT_EQ(reopened.submanagedObjectContext()->fetch<DVLog>(DVFetchRequest(QStringLiteral("DVLog"))).size(), 1);
}

TEST_F(StoreOpening, AStorePathThatCannotBeOpenedIsAnErrorAndWhatIsThereStays)
{
    // A folder at the store's path cannot be opened as a database. The file inside shows that it
    // was not cleared away to make room for a new store.
    ASSERT_TRUE(QDir().mkpath(path));
    TestSupport::writeFile(path + "/keep.txt", "mine");
    DVItemManager manager(accountID);
    EXPECT_FALSE(manager.isReady());
    ASSERT_TRUE(manager.storeOpenError());
    EXPECT_EQ(TestSupport::readFile(path + "/keep.txt"), "mine");
}

// Has to make the first managerWithName call of its process, since the name given first is kept
// and later names, even a null one, return the same manager.
TEST_F(StoreOpening, TheProcessWideStoreIsMadeOnceWithTheFirstName)
{
    DVItemManager* first = DVItemManager::managerWithName(accountID);
    ASSERT_TRUE(first);
    EXPECT_EQ(DVItemManager::managerWithName(QStringLiteral("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF")), first);
    EXPECT_EQ(DVItemManager::managerWithName(QString()), first);
    EXPECT_EQ(first->rootItem()->accountID(), accountID);
    // The ignored name must not leave a store file behind either.
    EXPECT_FALSE(QFileInfo::exists(DVItemManager::storePathWithName(QStringLiteral("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"))));
}
