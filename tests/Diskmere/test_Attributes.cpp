// The attributes the coordinator answers for the volume's items, the setting of attributes on the cache
// files and the exchange of file contents, in this process against the local server.
#include "tests/Diskmere/ServiceFixture.h"

#include "Diskmere/DVFileSystemCoordinator.h"
#include "Diskmere/FileSystemClient.h"
#include "cache/DVFileCacheManager.h"
#include "cache/DVFileHandle.h"
#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "platform/FileAttributes.h"
#include "store/DVItemManager.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

namespace {

const QString kTeam = QStringLiteral("/GroupDocuments.localized/Team");

// Returns the permission bits alone, without the file type. On failure it gives mode_t(-1), which
// no masked mode can equal, so a missing file fails the comparison instead of passing as mode 0.
mode_t modeOf(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

} // namespace

// The tests change an item's record or its cache file directly and then ask through the client,
// which shows the source of each answer. The seeded files are shared by the whole suite, so a test
// must not rely on the content or state another one left behind.
class AttributesTest : public ServiceTest {
protected:
    static void SetUpTestSuite()
    {
        ServiceTest::SetUpTestSuite();
        DocServer& server = docServer();
        const std::optional<Document> team = server.documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
        ASSERT_TRUE(team.has_value());
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            DirectSeed::addFile(server, *team, QString::fromLatin1(name), QByteArray("content of ") + name);
    }

    void SetUp() override
    {
        ServiceTest::SetUp();
        client = FileSystemClient::defaultClient();
        ASSERT_NE(client, nullptr);
        coordinator = client->fileSystemCoordinator();
        store = coordinator->itemManager();
        // The folders are listed from the root down to the library, so the store knows the items
        // before a test looks them up by path.
        ASSERT_TRUE(client->contentsOfDirectoryAtPath(QStringLiteral("/"), nullptr).has_value());
        ASSERT_TRUE(client->contentsOfDirectoryAtPath(QStringLiteral("/GroupDocuments.localized"), nullptr).has_value());
        // A failed listing becomes an empty list and so fails the check. c.txt is the last file
        // seeded, so finding it also shows that the seeding got to its end.
        ASSERT_TRUE(client->contentsOfDirectoryAtPath(kTeam, nullptr).value_or(QStringList()).contains(QStringLiteral("c.txt")));
    }

    // The server file at the path, with a cache file (made by an open, as the volume makes it).
    std::shared_ptr<DVItem> serverFile(const QString& name)
    {
        const QString path = kTeam + QLatin1Char('/') + name;
        FileSystemUserData handle;
        FileSystemError error;
        EXPECT_TRUE(client->openFileAtPath(path, O_RDONLY, &handle, &error)) << error.debugDescription().toStdString();
        // Only the cache file made by the open is wanted, so the handle is given back at once.
        client->releaseFileAtPath(path, handle);
        const std::shared_ptr<DVItem> item = store->itemWithDisplayPath(path);
        // An ASSERT cannot be used in a function that returns a value, so a missing item is
        // reported here and each caller must still check the pointer before using it.
        EXPECT_TRUE(item && QFile::exists(item->backupPath()));
        return item;
    }

    FileSystemClient* client = nullptr;
    DVFileSystemCoordinator* coordinator = nullptr;
    DVItemManager* store = nullptr;
};

TEST_F(AttributesTest, ServerFilesShowTheirRecordsSizeAndRights)
{
    const std::shared_ptr<DVItem> item = serverFile(QStringLiteral("a.txt"));
    ASSERT_TRUE(item);
    const QString path = item->displayPath();
    const struct {
        qint64 cacheBytes;
        qint64 syncState;
        qint64 attrbute;
        mode_t cacheMode;
        qint64 size;       // answered
        int mode;          // answered
        mode_t cacheAfter; // the cache file's permissions afterwards
    } cases[] = {
        {0, 1, 0x540, 0644, 5000, 0644, 0644},  // not downloaded yet: the server size
        {0, 3, 0x540, 0644, 0, 0644, 0644},     // complete at the server revision: the cache file's size
        {10, 1, 0x540, 0644, 10, 0644, 0644},   // a cache file with bytes shows them
        {0, 1, 0x541, 0644, 5000, 0400, 0644},  // read-only by the server's rights
        {0, 1, 0x540, 0400, 5000, 0644, 0644},  // writable, so the read-only cache file is put right
        {0, 4, 0x541, 0600, 5000, 0400, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.syncState << " attr " << c.attrbute << " cache " << c.cacheMode);
        // The server size differs from both cache sizes in the table, 0 and 10, so the size
        // answered tells which source it came from.
        item->setSize(5000);
        item->setSyncState(c.syncState);
        item->setAttrbute(c.attrbute);
        ASSERT_TRUE(store->saveChanges());
        QFile cache(item->backupPath());
        // Resized before the chmod, because a cache file already set to 0400 could not be resized
        // by an ordinary user.
        ASSERT_TRUE(cache.resize(c.cacheBytes));
        ASSERT_EQ(::chmod(QFile::encodeName(item->backupPath()).constData(), c.cacheMode), 0);

        FileSystemError error;
        const std::optional<QVariantMap> answer = client->attributesOfItemAtPath(path, nullptr, &error);
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(error.isNull()) << error.debugDescription().toStdString();
        EXPECT_EQ(answer->value(NSFileSize).toLongLong(), c.size);
        // The answer follows the record's rights and not the cache file's mode: with 0x541 it is
        // 0400 although the file itself has 0644 or 0600.
        EXPECT_EQ(answer->value(NSFilePosixPermissions).toInt(), c.mode);
        EXPECT_EQ(answer->value(NSFileGroupOwnerAccountName).toString(), QStringLiteral("wheel"));
        // Asking can change the cache file: in the fifth row 0400 becomes 0644 because the record
        // allows writing. In the rows with 0x541 the file keeps the mode it had.
        EXPECT_EQ(modeOf(item->backupPath()), c.cacheAfter);
    }
    // Puts the record back to a writable item that is not downloaded, since the file is shared
    // with other tests.
    item->setSyncState(1);
    item->setAttrbute(0x540);
    ASSERT_TRUE(store->saveChanges());
}

TEST_F(AttributesTest, DatesComeFromTheServerThenTheClientTime)
{
    const std::shared_ptr<DVItem> folder = store->itemWithDisplayPath(kTeam);
    const std::shared_ptr<DVItem> file = serverFile(QStringLiteral("b.txt"));
    ASSERT_TRUE(folder && file);
    const qint64 modified = 1'500'000'000'000'000LL;
    const qint64 clientTime = 1'400'000'000'000'000LL;
    // Sets the cache folder's date to the present, far from both fixed times, so that the three
    // possible sources cannot be confused.
    ASSERT_EQ(::utime(QFile::encodeName(folder->backupPath()).constData(), nullptr), 0);
    const QDateTime cacheDate = FileAttributes::attributesOfItemAtPath(folder->backupPath())->value(NSFileModificationDate).toDateTime();
    const struct {
        std::shared_ptr<DVItem> item;
        qint64 modifiedTime;
        bool timeStamp;
        QDateTime expected;
    } cases[] = {
        {folder, modified, true, DVItem::timestampToTime(modified)}, // a folder shows the server's time
        {folder, 0, false, DVItem::timestampToTime(clientTime)},         // lacking it, the client time
        {folder, 0, true, cacheDate},                                // while uploading, its cache folder's
        {file, modified, false, DVItem::timestampToTime(clientTime)},    // a file shows the client time
        {file, modified, true, {}},                                  // while uploading, its cache file's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item->displayPath().toStdString() + (c.timeStamp ? " uploading" : ""));
        c.item->setModifiedTime(c.modifiedTime);
        c.item->setClientTime(clientTime);
        c.item->setTimeStamp(c.timeStamp);
        ASSERT_TRUE(store->saveChanges());
        // An invalid date in the table stands for the cache file's own date, which is read here,
        // just before the question, and not when the table is built.
        const QDateTime expected = c.expected.isValid()
            ? c.expected
            : FileAttributes::attributesOfItemAtPath(c.item->backupPath())->value(NSFileModificationDate).toDateTime();
        FileSystemError error;
        const auto answer = client->attributesOfItemAtPath(c.item->displayPath(), nullptr, &error);
        ASSERT_TRUE(answer.has_value());
        // Compared in whole seconds, so a fraction kept by only one of the sources does not fail
        // the test.
        EXPECT_EQ(answer->value(NSFileModificationDate).toDateTime().toSecsSinceEpoch(), expected.toSecsSinceEpoch());
    }
    // Ends the uploading state, under which the cache file's date would go on being answered.
    file->setTimeStamp(false);
    ASSERT_TRUE(store->saveChanges());
}

TEST_F(AttributesTest, SettingAttributesChangesOnlyTheCacheFile)
{
    const std::shared_ptr<DVItem> item = serverFile(QStringLiteral("c.txt"));
    ASSERT_TRUE(item);
    const QString path = item->displayPath();
    FileSystemError error;
    ASSERT_TRUE(client->setAttributes({{NSFilePosixPermissions, 0600}}, path, nullptr, &error)) << error.debugDescription().toStdString();
    EXPECT_EQ(modeOf(item->backupPath()), mode_t(0600));
    // The answer follows the new mode, as 0600 still lets the owner write. Compare the 0400 cache
    // file of a writable item, which is put right to 0644 when its attributes are asked for.
    EXPECT_EQ(client->attributesOfItemAtPath(path, nullptr, &error)->value(NSFilePosixPermissions).toInt(), 0600);

    // A whole number of seconds, given in UTC, so the access time read back can be compared
    // exactly and does not depend on the time zone.
    const QDateTime date = QDateTime::fromSecsSinceEpoch(1'234'567'890, Qt::UTC);
    ASSERT_TRUE(client->setAttributes({{kGMUserFileSystemFileAccessDateKey, date}}, path, nullptr, &error));
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(item->backupPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_atime, 1'234'567'890);

    // A size of 0 empties the cache file, and the record is left as it was.
    const qint64 serverSize = item->size();
    ASSERT_TRUE(client->setAttributes({{NSFileSize, 0}}, path, nullptr, &error)) << error.debugDescription().toStdString();
    EXPECT_EQ(QFileInfo(item->backupPath()).size(), 0);
    // Looked up anew through the store, so this checks the size the store answers with after the
    // cache file was emptied.
    EXPECT_EQ(store->itemWithDisplayPath(path)->size(), serverSize);

    // The variable was passed to the calls above, so it is cleared first. For a path without an
    // item the call returns false and leaves the error unset, so a caller cannot rely on the error
    // alone to notice the failure.
    error = FileSystemError();
    EXPECT_FALSE(client->setAttributes({{NSFilePosixPermissions, 0600}}, kTeam + QStringLiteral("/none.txt"), nullptr, &error));
    EXPECT_TRUE(error.isNull());
}

TEST_F(AttributesTest, ExchangeCopiesOneWayAndQueuesTheUpload)
{
    const std::shared_ptr<DVItem> target = serverFile(QStringLiteral("a.txt"));
    const std::shared_ptr<DVItem> source = serverFile(QStringLiteral("b.txt"));
    ASSERT_TRUE(target && source);
    // The two contents differ, so the checks below can tell a one-way copy from a real swap and
    // from no change.
    ASSERT_TRUE(TestSupport::writeFile(target->backupPath(), "old content"));
    ASSERT_TRUE(TestSupport::writeFile(source->backupPath(), "the saved content"));
    // A mode other than the usual 0644, so that the check after the exchange shows whether the
    // target kept its own permissions.
    ASSERT_EQ(::chmod(QFile::encodeName(target->backupPath()).constData(), 0600), 0);

    // Without the replace right (also with no rights at all) nothing changes.
    for (const qint64 attrbute : {qint64(0), qint64(0x140)}) {
        target->setAttrbute(attrbute);
        ASSERT_TRUE(store->saveChanges());
        FileSystemError error;
        EXPECT_FALSE(client->exchangeDataOfItemAtPath(target->displayPath(), source->displayPath(), &error));
        EXPECT_EQ(error.code, EACCES);
        EXPECT_EQ(TestSupport::readFile(target->backupPath()), QByteArray("old content"));
    }
    FileSystemError error;
    // A target that does not exist is refused with the same EACCES as one without the right, not
    // with ENOENT.
    EXPECT_FALSE(client->exchangeDataOfItemAtPath(kTeam + QStringLiteral("/none.txt"), source->displayPath(), &error));
    EXPECT_EQ(error.code, EACCES);

    target->setAttrbute(0x540);
    // Starts from a target that is complete and has nothing to upload, so the waiting upload found
    // afterwards can only come from the exchange.
    target->setSyncState(3);
    ASSERT_TRUE(store->saveChanges());
    ASSERT_EQ(target->flag(), DVItemFlagSyncFile);
    error = FileSystemError();
    ASSERT_TRUE(client->exchangeDataOfItemAtPath(target->displayPath(), source->displayPath(), &error))
        << error.debugDescription().toStdString();
    EXPECT_EQ(TestSupport::readFile(target->backupPath()), QByteArray("the saved content"));
    // Despite its name the exchange does not swap: the source still has its own content, and the
    // target's old content is gone from both.
    EXPECT_EQ(TestSupport::readFile(source->backupPath()), QByteArray("the saved content"));
    EXPECT_EQ(modeOf(target->backupPath()), mode_t(0600));

    // The new content is the user's: no block of it is fetched from the server again, and it waits
    // for its upload.
    const std::shared_ptr<DVItem> stored = store->itemWithDisplayPath(target->displayPath());
    // Asks from offset 0 for the whole recorded size. A newSize of 0 means that nothing is left to
    // fetch, so a later read cannot overwrite the saved content with the server's.
    EXPECT_EQ(DVFileCacheManager::sharedInstance().checkStatusAndGetSize(quint64(stored->size()), 0, stored).newSize, 0u);
    ASSERT_TRUE(stored->dvFileUpload());
    EXPECT_EQ(stored->dvFileUpload()->status(), 0);
    // The parent folder's record changes along with the file's, so the folder too shows that
    // something below it is pending.
    EXPECT_EQ(store->itemWithDisplayPath(kTeam)->syncState(), 2);
}

// A single refused letter anywhere spoils the name: "report.doc" fails, as it contains the t that
// is also refused alone. The empty name has no letter to refuse and is valid. The function is
// static, so neither the service nor a fixture is needed.
TEST(ValidateName, RefusesEveryLetterOfTheWord)
{
    const struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"", true}, {"b", true}, {"XYZ-0.doc", true}, {"report.doc", false}, {"BCD", true}, {"s", false}, {"A", false},
        {"m", false}, {"E", false}, {"t", false}, {"I", false}, {"n", false}, {"G", false}, {"jkl.pdf", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DVFileSystemCoordinator::validateName(QString::fromLatin1(c.name)), c.valid) << c.name;
}
