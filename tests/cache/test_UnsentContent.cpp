// Content that is not on the server yet, in every form it takes (a transfer, a first upload, a failed
// upload, a waiting or paused record, an edit written through a handle still open), survives the listings
// that bring a new revision; and the edits of open files are recorded so that nothing starts them early
// and a restart finds them.
#include "store/UnsentContent.h"
#include "tests/cache/CacheFixture.h"

#include <QFileInfo>

using namespace TestSupport;

namespace {

const QString teamPath = QStringLiteral("/GroupDocuments.localized/Team");
const QByteArray usersBytes(1000, 'u');

enum class Situation { Transfer, FirstUpload, Failed, Waiting, Paused, PendingEdit, Plain };

struct Case {
    const char* name;
    Situation situation;
    bool unsent;
};

const std::vector<Case> cases{
    {"in transfer (2)", Situation::Transfer, true},
    {"waiting for its first upload (4)", Situation::FirstUpload, true},
    {"upload failed (5)", Situation::Failed, true},
    {"record waiting", Situation::Waiting, true},
    {"record paused", Situation::Paused, true},
    {"edit not yet handed off", Situation::PendingEdit, true},
    {"complete copy, nothing to send (3)", Situation::Plain, false},
};

} // namespace

class UnsentContentTest : public CacheTest {
protected:
    // The file at the path holds the user's bytes in its cache, cached at revision "r1", in the situation.
    void prepare(const QString& path, Situation situation)
    {
        const std::shared_ptr<DVItem> file = item(path);
        ASSERT_TRUE(file);
        ASSERT_TRUE(writeFile(file->backupPath(), usersBytes));
        DVFileCacheManager::sharedInstance().makeFileCacheInitValue(QStringLiteral("1"), file, file->managedObjectContext());
        const qint64 states[] = {2, 4, 5, 3, 3, 3, 3};
        file->setSyncState(states[int(situation)]);
        ASSERT_TRUE(manager->saveChanges());
        if (situation == Situation::Waiting || situation == Situation::Paused) {
            const std::shared_ptr<DVFileUpload> record = DVFileCacheManager::getNewDVFileUploadWithDVItem(file);
            ASSERT_TRUE(record);
            if (situation == Situation::Paused) {
                record->setStatus(1);
                ASSERT_TRUE(manager->saveChanges());
            }
        } else if (situation == Situation::PendingEdit) {
            ASSERT_TRUE(DVFileCacheManager::recordPendingEdit(file));
        }
        ASSERT_EQ(UnsentContent::holdsUnsentContent(item(path)), situation != Situation::Plain);
    }

    // The library Team listed with the one file at revision "r1", prepared as above.
    void listAndPrepare(const QString& path, Situation situation)
    {
        listLibraries({library(QStringLiteral("Team"), QStringLiteral("groupdoc"), QStringLiteral("t1"))});
        const QString name = path.section(QLatin1Char('/'), -1);
        ASSERT_TRUE(listFolder(teamPath, {}, {file(name, QStringLiteral("r1"), usersBytes.size())}));
        prepare(path, situation);
    }

    void expectKeptOrReloaded(const QString& path, const Case& row, qint64 stateBefore, qint64 newSize)
    {
        const std::shared_ptr<DVItem> file = item(path);
        ASSERT_TRUE(file);
        // The new revision is recorded either way, so an upload goes ahead over it.
        EXPECT_EQ(file->rev(), "r2");
        if (row.unsent) {
            EXPECT_EQ(file->syncState(), stateBefore);
            EXPECT_EQ(file->size(), usersBytes.size());
            EXPECT_EQ(readFile(file->backupPath()), usersBytes);
            // The cache still says which revision its server blocks came from.
            ASSERT_TRUE(file->dvFileCache());
            EXPECT_EQ(file->dvFileCache()->cRev(), "r1");
            EXPECT_TRUE(UnsentContent::holdsUnsentContent(file));
        } else {
            EXPECT_EQ(file->syncState(), 1); // the next open reloads it
            EXPECT_EQ(file->size(), newSize);
        }
    }
};

TEST_F(UnsentContentTest, ANewRevisionInAListingKeepsUnsentContentAndItsState)
{
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QString path = teamPath + QStringLiteral("/report.txt");
        ASSERT_NO_FATAL_FAILURE(listAndPrepare(path, row.situation));
        const qint64 stateBefore = item(path)->syncState();

        ASSERT_TRUE(listFolder(teamPath, {}, {file(QStringLiteral("report.txt"), QStringLiteral("r2"), 5000)}));

        expectKeptOrReloaded(path, row, stateBefore, 5000);
        EXPECT_EQ(badges->take().contains(QStringLiteral("file ") + path), !row.unsent);

        // Next row: a fresh tree.
        manager->removeItem(item(path));
    }
}

TEST_F(UnsentContentTest, AFileNoLongerListedKeepsItsUnsentContent)
{
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QString path = teamPath + QStringLiteral("/gone.txt");
        ASSERT_NO_FATAL_FAILURE(listAndPrepare(path, row.situation));
        const QString cachePath = item(path)->backupPath();

        // Removed (or renamed) on the server.
        ASSERT_TRUE(listFolder(teamPath, {}, {}));

        EXPECT_EQ(bool(item(path)), row.unsent);
        if (row.unsent) {
            EXPECT_EQ(readFile(cachePath), usersBytes);
            manager->removeItem(item(path));
        }
    }
}

TEST_F(UnsentContentTest, AnEditOfAnOpenFileWaitsForItsCloseAndIsFoundAgainAfterARestart)
{
    listLibraries({library(QStringLiteral("Team"), QStringLiteral("groupdoc"), QStringLiteral("t1"))});
    ASSERT_TRUE(listFolder(teamPath, {}, {file(QStringLiteral("open.txt"), QStringLiteral("r1")),
                                          file(QStringLiteral("closed.txt"), QStringLiteral("r1")),
                                          file(QStringLiteral("cut.txt"), QStringLiteral("r1"))}));
    const QString open = teamPath + QStringLiteral("/open.txt");
    const QString closed = teamPath + QStringLiteral("/closed.txt");
    const QString cut = teamPath + QStringLiteral("/cut.txt");
    for (const QString& path : {open, closed, cut})
        item(path)->setSyncState(3);
    ASSERT_TRUE(manager->saveChanges());

    // The first write of each handle records the edit; the close hands it off.
    const std::shared_ptr<DVFileUpload> pending = DVFileCacheManager::recordPendingEdit(item(open));
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->status(), 0);
    EXPECT_FALSE(pending->needUpload());
    ASSERT_TRUE(DVFileCacheManager::recordPendingEdit(item(closed)));
    ASSERT_TRUE(DVFileCacheManager::getNewDVFileUploadWithDVItem(item(closed)));
    // An upload that started (state 2, needUpload cleared) and was cut off is not an edit of an open
    // file: it goes again at the next check.
    const std::shared_ptr<DVFileUpload> started = DVFileCacheManager::getNewDVFileUploadWithDVItem(item(cut));
    started->setNeedUpload(false);
    item(cut)->setSyncState(2);
    ASSERT_TRUE(manager->saveChanges());

    QStringList fetched;
    for (const auto& record : manager->fetchWaitUploadFiles(manager->submanagedObjectContext(), 5))
        fetched << record->docName();
    fetched.sort();
    EXPECT_EQ(fetched, QStringList({"closed.txt", "cut.txt"}));

    // A second write through another handle changes nothing of a record that waits already.
    ASSERT_TRUE(DVFileCacheManager::recordPendingEdit(item(closed)));
    EXPECT_TRUE(item(closed)->dvFileUpload()->needUpload());

    // A new store on the same account, as after a crash: the edit is still known.
    manager.reset();
    manager = std::make_unique<DVItemManager>(accountID);
    ASSERT_TRUE(manager->isReady());
    DVFileCacheManager::sharedInstance().setItemManager(manager.get());
    QStringList leftOver;
    for (const auto& edited : DVFileCacheManager::itemsWithPendingEdits(manager.get()))
        leftOver << edited->displayPath();
    EXPECT_EQ(leftOver, QStringList({open}));
}
