// The account's cache folders: layout, modes and naming of entries, the keyed entries, and the two
// clean-ups (expiry sweep, quit clean-up) with what they must always keep.
#include "tests/cache/CacheFixture.h"

#include "cache/DVBackupFolder.h"
#include "cache/DVBlockBitmap.h"
#include "session/StringMD5.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

using namespace TestSupport;

namespace {

// The mask drops the file type and keeps the permission, set-id and sticky bits. A path that
// cannot be examined gives 0, so comparing with 0700u or 0600u fails for a missing entry as well.
unsigned modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? unsigned(info.st_mode & 07777) : 0u;
}

} // namespace

// The tests share one pattern: listTree() brings items into the tree, cacheFile() gives some of
// them content, a cache record and a state, then one clean-up runs and item() is asked again. What
// an item still says and what is still on disk are checked apart, because the two clean-ups differ
// in which of them they drop.
class CacheFoldersTest : public CacheTest {
protected:
    // "/GroupDocuments.localized/Team" with the folders Sub and Other and the files in it.
    void listTree(const QStringList& teamFiles, const QStringList& subFiles = {})
    {
        listLibraries({library("Team", "groupdoc", "1")});
        QJsonArray files;
        for (const QString& name : teamFiles)
            files.append(file(name, "r1", 1000, 0x40));
        // A fatal assertion in a helper ends only the helper, and the calling test runs on. A
        // failed listing therefore shows up again as missing items further down.
        ASSERT_TRUE(listFolder(QStringLiteral("/GroupDocuments.localized/Team"), {folder("Sub", "d1"), folder("Other", "d1")}, files));
        QJsonArray inSub;
        for (const QString& name : subFiles)
            inSub.append(file(name, "r1", 1000, 0x40));
        ASSERT_TRUE(listFolder(QStringLiteral("/GroupDocuments.localized/Team/Sub"), {}, inSub));
    }

    // The file at the path cached at its revision, in the given state.
    void cacheFile(const QString& displayPath, qint64 state)
    {
        const std::shared_ptr<DVItem> file = item(displayPath);
        ASSERT_TRUE(file);
        // The empty entry was already made when the item entered the tree; this helper only fills
        // it.
        ASSERT_TRUE(QFileInfo(file->backupPath()).isFile());
        ASSERT_TRUE(writeFile(file->backupPath(), QByteArray(1000, 'c')));
        // This makes the record that dvFileCache() returns later. The state is set after it, so
        // the state the test asked for is the one that gets saved.
        DVFileCacheManager::sharedInstance().makeFileCacheInitValue(QStringLiteral("1"), file, file->managedObjectContext());
        file->setSyncState(state);
        ASSERT_TRUE(manager->saveChanges());
    }

    // A name may hold a slash: "Sub/open.docx" gives the path of a file in the folder Sub.
    QString team(const QString& name) { return QStringLiteral("/GroupDocuments.localized/Team/") + name; }
};

TEST_F(CacheFoldersTest, TheAccountFolderHoldsThreePrivateFolders)
{
    const QString root = DVBackupManager::pathForAccount(accountID);
    EXPECT_TRUE(root.endsWith(QStringLiteral("/com.valcrest.dorvane/BACKUP/") + accountID));
    EXPECT_EQ(backup->path(), root);
    EXPECT_EQ(backup->persistentFolder()->path(), root + QStringLiteral("/persistent/cacheFile"));
    EXPECT_EQ(backup->bitMapFolder()->path(), root + QStringLiteral("/persistent/bitMapFolder"));
    EXPECT_EQ(backup->temporaryFolder()->path(), root + QStringLiteral("/temporary"));
    for (const QString& folder : {root, backup->persistentFolder()->path(), backup->bitMapFolder()->path(),
                                  backup->temporaryFolder()->path()})
        EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
    // The shared manager is the one made last: a second manager for the same root takes the place
    // of the fixture's.
    EXPECT_EQ(DVBackupManager::sharedManager(), backup);
    const auto later = DVBackupManager::managerWithPath(root, manager.get());
    EXPECT_EQ(DVBackupManager::sharedManager(), later);
}

TEST_F(CacheFoldersTest, EntriesAreNamedByTheDigestAndATakenNameGetsASuffix)
{
    DVBackupFolder* folder = backup->persistentFolder();
    const QString key = QStringLiteral("/MyDocuments.localized/报告.docx");
    const QString digest = DVBackupFolder::md5(key);
    // A fixed digest pins the form of the names, upper-case hexadecimal. Another form would leave
    // existing entries unfound under their keys.
    EXPECT_EQ(DVBackupFolder::md5(QStringLiteral("/")), QStringLiteral("6666CD76F96956469E7BE39D750CC7D9"));
    EXPECT_EQ(digest, MD5::md5(key));
    // A null key gives a null name, not the digest of empty text.
    EXPECT_TRUE(DVBackupFolder::md5(QString()).isNull());

    const QString first = backup->renderFileWithKey(key, folder);
    // The first file still holds the plain digest as its name, so the same key must now yield a
    // different path instead of handing out the same file twice.
    const QString second = backup->renderFileWithKey(key, folder);
    EXPECT_EQ(first, folder->path() + QLatin1Char('/') + digest);
    // Fatal, because the suffix cut off below means nothing unless the second path begins with the
    // first.
    ASSERT_TRUE(second.startsWith(first));
    const QString suffix = second.mid(first.size());
    bool decimal = false;
    // toInt() also reports failure for empty text, so this proves that there is a suffix and that
    // it is a number.
    suffix.toInt(&decimal);
    EXPECT_TRUE(decimal) << suffix.toStdString();
    for (const QString& path : {first, second}) {
        EXPECT_TRUE(QFileInfo(path).isFile());
        // Rendering a path creates the file at once, empty, which is what reserves the name.
        EXPECT_EQ(QFileInfo(path).size(), 0);
        EXPECT_EQ(modeOf(path), 0600u);
    }
    // A folder of the same key takes a name of its own.
    const QString directory = backup->renderDirectoryWithKey(key, folder);
    EXPECT_TRUE(QFileInfo(directory).isDir());
    EXPECT_NE(directory, first);
    EXPECT_EQ(modeOf(directory), 0700u);
    const auto sub = backup->renderFolderWithKey(QStringLiteral("/a"), backup->temporaryFolder());
    ASSERT_TRUE(sub);
    EXPECT_TRUE(QFileInfo(sub->path()).isDir());

    // Where nothing can be made, no path comes back.
    DVBackupFolder gone(QStringLiteral("/proc/no-such-folder"), DVBackupFolder::noCap, DVBackupFolder::noExpiry);
    // Directories cannot be made under /proc, even by root, so the creation fails wherever the
    // test runs.
    EXPECT_TRUE(gone.createFileWithKey(key).isNull());
}

TEST_F(CacheFoldersTest, ItemsEnteringTheTreeGetTheirCacheEntries)
{
    listTree({QStringLiteral("a.txt")});
    const std::shared_ptr<DVItem> file = item(team("a.txt"));
    const std::shared_ptr<DVItem> sub = item(team("Sub"));
    ASSERT_TRUE(file && sub);
    EXPECT_TRUE(QFileInfo(file->backupPath()).isFile());
    EXPECT_TRUE(QFileInfo(sub->backupPath()).isDir());
    EXPECT_TRUE(file->backupPath().startsWith(backup->persistentFolder()->path() + QLatin1Char('/')));
    // The key is the display path. The name carries no suffix here because no other entry has used
    // that key.
    EXPECT_EQ(QFileInfo(file->backupPath()).fileName(), DVBackupFolder::md5(team("a.txt")));
}

TEST_F(CacheFoldersTest, KeyedEntriesAndTheFolderSize)
{
    DVBackupFolder* folder = backup->temporaryFolder();
    EXPECT_FALSE(folder->cacheDataExistForKey("k"));
    // An absent key reads as empty data, just as stored empty data would; only
    // cacheDataExistForKey() tells the two apart.
    EXPECT_TRUE(folder->dataForKey("k").isEmpty());
    EXPECT_TRUE(folder->storeData("hello", "k"));
    EXPECT_TRUE(folder->cacheDataExistForKey("k"));
    EXPECT_EQ(folder->dataForKey("k"), QByteArray("hello"));
    EXPECT_EQ(modeOf(folder->path() + QLatin1Char('/') + DVBackupFolder::md5("k")), 0600u);
    const auto sub = backup->renderFolderWithKey("dir", folder);
    ASSERT_TRUE(writeFile(sub->path() + QStringLiteral("/inner"), QByteArray(300, 'x')));
    // The 5 bytes of "hello" and the 300 bytes of the inner file make 305, so the size must
    // include subfolders. The check is a lower bound, which leaves room for whatever the
    // directories themselves add.
    EXPECT_GE(folder->currentCacheSize(), quint64(305));
    folder->clearCacheWithKey("k");
    EXPECT_FALSE(folder->cacheDataExistForKey("k"));
    folder->clearAllCache();
    // Hidden is needed because a leftover dot file would otherwise go unseen, and NoDotAndDotDot
    // because those two entries would make every folder look filled.
    EXPECT_TRUE(QDir(folder->path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(CacheFoldersTest, AnEntryExpiresOnlyWhenEveryDateIsOld)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const double thirtyDays = 30 * 24 * 3600.0;
    const struct {
        const char* name;
        int createdDaysAgo, accessedDaysAgo, changedDaysAgo;
        bool expired;
    } cases[] = {
        {"created 40 days ago, read yesterday", 40, 1, 40, false},
        {"untouched for 40 days", 40, 40, 40, true},
        {"changed last week", 40, 40, 7, false},
        {"exactly 30 days", 30, 30, 30, false},
    };
    for (const auto& c : cases) {
        // One date within the limit is enough to keep an entry: in the first case the access 1 day
        // ago outweighs two dates of 40 days. The limit itself still counts as fresh, so an age of
        // exactly 30 days does not expire.
        EXPECT_EQ(DVBackupFolder::hasExpired(now.addDays(-c.createdDaysAgo), now.addDays(-c.accessedDaysAgo),
                                             now.addDays(-c.changedDaysAgo), now, thirtyDays),
                  c.expired)
            << c.name;
    }
    // A file system that keeps no creation time: the other two dates decide.
    EXPECT_TRUE(DVBackupFolder::hasExpired(QDateTime(), now.addDays(-40), now.addDays(-40), now, thirtyDays));
    EXPECT_FALSE(DVBackupFolder::hasExpired(QDateTime(), now.addDays(-1), now.addDays(-40), now, thirtyDays));
}

TEST_F(CacheFoldersTest, TheExpirySweepKeepsEveryFileWithUnsentContent)
{
    listTree({"cached.txt", "syncing.txt", "waiting.txt", "failed.txt", "queued.txt", "edited.txt"});
    // Of the six files only this one may go: state 3, no upload record and no pending edit.
    cacheFile(team("cached.txt"), 3);
    cacheFile(team("syncing.txt"), 2);
    cacheFile(team("waiting.txt"), 4);
    cacheFile(team("failed.txt"), 5);
    cacheFile(team("queued.txt"), 1);
    // State 1 is also what the swept file ends up with below, so the state alone would not protect
    // this file. The upload record does.
    ASSERT_TRUE(DVFileCacheManager::getNewDVFileUploadWithDVItem(item(team("queued.txt"))));
    cacheFile(team("edited.txt"), 3); // written through a handle still open
    // The same state as cached.txt; the recorded edit is the only difference between the two.
    ASSERT_TRUE(DVFileCacheManager::recordPendingEdit(item(team("edited.txt"))));
    DVBackupFolder* folder = backup->persistentFolder();
    const QString orphan = folder->path() + QStringLiteral("/orphan");
    const QString metadata = folder->path() + QStringLiteral("/.DS_Store");
    ASSERT_TRUE(writeFile(orphan, "x") && writeFile(metadata, "x"));
    // The path is read now because the sweep deletes the record that holds it.
    const QString bitmap = item(team("cached.txt"))->dvFileCache()->bitmap();

    // Fresh files do not expire with 30 days.
    folder->setCacheExpireDuration(30 * 24 * 3600.0);
    // Setting the duration runs the sweep itself; no separate call is needed.
    EXPECT_TRUE(QFileInfo::exists(orphan));
    EXPECT_TRUE(QFileInfo::exists(item(team("cached.txt"))->backupPath()));

    // Everything counts as expired now.
    folder->setCacheExpireDuration(-1);
    // With a limit of -1 second even an age of 0 is too old. The orphan belongs to no item, so
    // nothing holds it back.
    EXPECT_FALSE(QFileInfo::exists(orphan));
    EXPECT_TRUE(QFileInfo::exists(metadata));
    const std::shared_ptr<DVItem> cached = item(team("cached.txt"));
    ASSERT_TRUE(cached);
    EXPECT_FALSE(QFileInfo::exists(cached->backupPath()));
    // The item outlives its file and keeps the path of its entry, while its record and bitmap are
    // gone and its state falls from 3 to 1.
    EXPECT_FALSE(cached->backupPath().isEmpty());
    EXPECT_FALSE(cached->dvFileCache());
    EXPECT_FALSE(QFileInfo::exists(bitmap));
    EXPECT_EQ(cached->syncState(), 1);
    for (const char* kept : {"syncing.txt", "waiting.txt", "failed.txt", "queued.txt", "edited.txt"}) {
        const std::shared_ptr<DVItem> file = item(team(QString::fromLatin1(kept)));
        // The bytes are compared, not just the existence, so a file emptied or made anew would
        // fail too.
        EXPECT_EQ(readFile(file->backupPath()), QByteArray(1000, 'c')) << kept;
        EXPECT_TRUE(file->dvFileCache()) << kept;
    }
    // Cache folders are never removed by the sweep.
    EXPECT_TRUE(QFileInfo(item(team("Sub"))->backupPath()).isDir());
}

TEST_F(CacheFoldersTest, TheQuitCleanUpKeepsWhatIsInUseAndUnsent)
{
    listTree({"cached.txt", "failed.txt", "office.docx", "queued.txt", "plain.txt", "edited.txt"}, {"open.docx"});
    cacheFile(team("cached.txt"), 3);
    cacheFile(team("failed.txt"), 5);
    cacheFile(team("office.docx"), 3);
    // The open mark is the only thing that sets this file apart from cached.txt, which is cleared.
    item(team("office.docx"))->setBFileOpenedBySelf(true);
    cacheFile(team("queued.txt"), 3);
    ASSERT_TRUE(DVFileCacheManager::getNewDVFileUploadWithDVItem(item(team("queued.txt"))));
    cacheFile(team("edited.txt"), 3); // written through a handle still open
    ASSERT_TRUE(DVFileCacheManager::recordPendingEdit(item(team("edited.txt"))));
    // A cached file without a cache record.
    ASSERT_TRUE(writeFile(item(team("plain.txt"))->backupPath(), "p"));
    cacheFile(team("Sub/open.docx"), 3);
    item(team("Sub/open.docx"))->setBFileOpenedBySelf(true);
    for (const char* folder : {"Sub", "Other"})
        item(team(QString::fromLatin1(folder)))->setSyncState(3);
    // The top folder starts at 1 so that the 3 expected at the end can only come from the
    // clean-up.
    item(QStringLiteral("/GroupDocuments.localized"))->setSyncState(1);
    ASSERT_TRUE(manager->saveChanges());
    // Both paths are taken before the clean-up, since afterwards neither the item nor its record
    // can be asked.
    const QString cachedPath = item(team("cached.txt"))->backupPath();
    const QString cachedBitmap = item(team("cached.txt"))->dvFileCache()->bitmap();
    const QString orphan = backup->persistentFolder()->path() + QStringLiteral("/orphan");
    ASSERT_TRUE(writeFile(orphan, "x"));

    backup->persistentFolder()->clearNotSyncAndNotLockedFileCache();

    // Unlike the expiry sweep, the quit clean-up removes the item from the tree along with its
    // file, bitmap and record.
    EXPECT_FALSE(item(team("cached.txt")));
    EXPECT_FALSE(QFileInfo::exists(cachedPath));
    EXPECT_FALSE(QFileInfo::exists(cachedBitmap));
    EXPECT_FALSE(QFileInfo::exists(orphan));
    bool ok = false;
    // Six files were given a record by cacheFile() and only cached.txt loses its own, which leaves
    // five. plain.txt never had one.
    EXPECT_EQ(manager->submanagedObjectContext()->fetch<DVFileCache>(DVFetchRequest("DVFileCache"), &ok).size(), 5);
    for (const char* kept : {"failed.txt", "office.docx", "queued.txt", "edited.txt", "Sub/open.docx"}) {
        const std::shared_ptr<DVItem> file = item(team(QString::fromLatin1(kept)));
        ASSERT_TRUE(file) << kept;
        EXPECT_EQ(readFile(file->backupPath()), QByteArray(1000, 'c')) << kept;
    }
    // Without a record only the file on disk goes; the item stays.
    const std::shared_ptr<DVItem> plain = item(team("plain.txt"));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(QFileInfo::exists(plain->backupPath()));
    // The folder holding an open document and every folder above it are local copies; the other one is
    // back on the server only.
    EXPECT_EQ(item(team("Sub"))->syncState(), 3);
    EXPECT_EQ(item(QStringLiteral("/GroupDocuments.localized/Team"))->syncState(), 3);
    EXPECT_EQ(item(QStringLiteral("/GroupDocuments.localized"))->syncState(), 3);
    EXPECT_EQ(item(team("Other"))->syncState(), 1);
    // State 1 does not cost a folder its cache directory.
    EXPECT_TRUE(QFileInfo(item(team("Other"))->backupPath()).isDir());
}

TEST_F(CacheFoldersTest, TheTrimToACapNeverTakesUnsentContent)
{
    listTree({"failed.txt"});
    cacheFile(team("failed.txt"), 5);
    DVBackupFolder* folder = backup->persistentFolder();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(writeFile(folder->path() + QStringLiteral("/old%1").arg(i), QByteArray(1000, 'o')));
    // Setting the cap trims at once. The folder holds 4 files of 1000 bytes against a cap of 1500:
    // with two old files gone 2000 bytes remain, still too many, so the third must go as well.
    // failed.txt was written first, so a trim by age alone would have taken it before the others.
    folder->setMaxCacheBytes(1500);
    EXPECT_EQ(readFile(item(team("failed.txt"))->backupPath()), QByteArray(1000, 'c'));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(QFileInfo::exists(folder->path() + QStringLiteral("/old%1").arg(i)));
}
