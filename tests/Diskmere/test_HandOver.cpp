// A folder made locally handed to a server folder, in this process against the local server: its
// subfolders are made on the server, its files wait for their first upload, local-only names stay out.
#include "tests/Diskmere/ServiceFixture.h"

#include "Diskmere/DVFileSystemCoordinator.h"
#include "Diskmere/FileSystemClient.h"
#include "cache/DVBackupManager.h"
#include "cache/DVServiceWindows.h"
#include "docserver/DocumentStore.h"
#include "platform/Dispatch.h"
#include "store/DVItemManager.h"

#include <QCoreApplication>
#include <QFile>
#include <mutex>

namespace {

// The server folder that receives the local contents throughout these tests.
const QString kTeam = QStringLiteral("/GroupDocuments.localized/Team");

// A transfer window whose uploading tab is on screen: it records the rows it is given.
class VisibleUploadingTab : public DVServiceWindows {
public:
    void showFileTransferWindow() override {}
    void showDirctUploadPanel() override {}
    void refreshUploadingCell() override {}
    bool uploadingViewVisible() const override { return true; }
    void addTheUploadingCell(const std::shared_ptr<DVItem>& item) override
    {
        // Rows may be added on one thread while the test takes them on another, so both sides hold
        // the mutex.
        std::lock_guard lock(mutex);
        // The thread is recorded in the row's text: a row added on the main thread ends in
        // "@main", so one string comparison checks both path and thread.
        rows << item->displayPath() + (Dispatch::isMainThread() ? QStringLiteral("@main") : QString());
    }
    QStringList takeRows()
    {
        std::lock_guard lock(mutex);
        // Hands out the rows and empties the list under one lock, so each row is returned once.
        return std::exchange(rows, {});
    }

private:
    std::mutex mutex;
    QStringList rows;
};

} // namespace

// Local trees are built under /.Trashes with the two helpers and then handed to Team. The store
// shows what became of the items, onServer() what reached the server.
class HandOverTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        FileSystemClient* client = FileSystemClient::defaultClient();
        ASSERT_NE(client, nullptr);
        coordinator = client->fileSystemCoordinator();
        store = coordinator->itemManager();
        // Listed from the top down, root, category, library, before Team is looked up in the
        // store.
        ASSERT_TRUE(client->contentsOfDirectoryAtPath(QStringLiteral("/"), nullptr).has_value());
        ASSERT_TRUE(client->contentsOfDirectoryAtPath(QStringLiteral("/GroupDocuments.localized"), nullptr).has_value());
        ASSERT_TRUE(client->contentsOfDirectoryAtPath(kTeam, nullptr).has_value());
        team = store->itemWithDisplayPath(kTeam);
        ASSERT_TRUE(team);
    }

    std::shared_ptr<DVItem> localFolder(const QString& displayPath)
    {
        const std::shared_ptr<DVItem> folder = store->createDirectoryWithDisplayPath(displayPath);
        // Nothing is saved when the folder could not be made. EXPECT is used because ASSERT
        // returns without a value and does not compile in a function that returns one.
        EXPECT_TRUE(folder && store->saveChanges());
        return folder;
    }

    std::shared_ptr<DVItem> localFile(const QString& displayPath, const QByteArray& content)
    {
        const std::shared_ptr<DVItem> file = store->createFileWithDisplayPath(displayPath);
        EXPECT_TRUE(file);
        // EXPECT does not stop the function, so a null file has to leave here before it is used
        // below.
        if (!file)
            return nullptr;
        // The content goes into the temporary folder under a name made from the display path. The
        // item is then pointed at that file and saved, so that the hand-over finds both record and
        // bytes.
        const QString cache = coordinator->backupManager()->renderFileWithKey(displayPath, coordinator->backupManager()->temporaryFolder());
        EXPECT_TRUE(TestSupport::writeFile(cache, content));
        file->setBackupPath(cache);
        EXPECT_TRUE(store->saveChanges());
        return file;
    }

    // The server's child of the Team library with that name.
    static std::optional<Document> onServer(const QString& name)
    {
        // Reads the server's own document store, not the client's view of it. Only direct children
        // of Team are searched: deep.txt inside sub would not be found by its name.
        const std::optional<Document> library = docServer().documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
        return library ? docServer().documents().childNamed(library->docid, name) : std::nullopt;
    }

    // Both pointers are borrowed from the default client and are not deleted here.
    DVFileSystemCoordinator* coordinator = nullptr;
    DVItemManager* store = nullptr;
    std::shared_ptr<DVItem> team;
};

TEST_F(HandOverTest, SubfoldersGoToTheServerAndFilesWaitForUpload)
{
    // The tree is box with note.txt, draft.tmp and sub/deep.txt. What box holds goes directly into
    // Team, so note.txt becomes Team/note.txt and no folder named box is looked for there.
    const std::shared_ptr<DVItem> box = localFolder(QStringLiteral("/.Trashes/box"));
    const std::shared_ptr<DVItem> note = localFile(QStringLiteral("/.Trashes/box/note.txt"), "a note");
    localFile(QStringLiteral("/.Trashes/box/draft.tmp"), "kept local");
    localFolder(QStringLiteral("/.Trashes/box/sub"));
    const std::shared_ptr<DVItem> deep = localFile(QStringLiteral("/.Trashes/box/sub/deep.txt"), "deeper");
    ASSERT_TRUE(box && note && deep);

    std::optional<DVError> error;
    EXPECT_TRUE(coordinator->updateContentsOfDirectory(box, team, &error));
    // The text after << is evaluated only when the check fails, that is, when there is an error to
    // describe.
    EXPECT_FALSE(error.has_value()) << error->debugDescription().toStdString();

    // One new folder on the server; files are not sent here.
    const std::optional<Document> sub = onServer(QStringLiteral("sub"));
    ASSERT_TRUE(sub.has_value());
    EXPECT_TRUE(sub->isFolder());
    EXPECT_FALSE(onServer(QStringLiteral("note.txt")).has_value());

    const std::shared_ptr<DVItem> handed = store->itemWithDisplayPath(kTeam + QStringLiteral("/note.txt"));
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->entityName(), QStringLiteral("DVItem"));
    EXPECT_EQ(handed->flag(), DVItemFlagSyncFile);
    // Waiting for upload is state 4 together with an upload record of status 0; deep.txt one
    // folder down gets the same state.
    EXPECT_EQ(handed->syncState(), 4);
    EXPECT_EQ(handed->attrbute(), 1024);
    EXPECT_EQ(handed->path(), QStringLiteral("local"));
    // The bytes are not copied: the new item names the same cache file as the local one, so two
    // items refer to that file afterwards.
    EXPECT_EQ(handed->backupPath(), note->backupPath());
    ASSERT_TRUE(handed->dvFileUpload());
    EXPECT_EQ(handed->dvFileUpload()->status(), 0);
    EXPECT_FALSE(store->itemWithDisplayPath(kTeam + QStringLiteral("/draft.tmp")));

    const std::shared_ptr<DVItem> subItem = store->itemWithDisplayPath(kTeam + QStringLiteral("/sub"));
    ASSERT_TRUE(subItem);
    // The item carries the docid that the server gave the folder, which ties the local record to
    // the server's.
    EXPECT_EQ(subItem->identifier(), sub->docid);
    EXPECT_TRUE(subItem->isDir());
    EXPECT_TRUE(QFileInfo(subItem->backupPath()).isDir());
    const std::shared_ptr<DVItem> deepItem = store->itemWithDisplayPath(kTeam + QStringLiteral("/sub/deep.txt"));
    ASSERT_TRUE(deepItem);
    EXPECT_EQ(deepItem->syncState(), 4);
    EXPECT_EQ(deepItem->backupPath(), deep->backupPath());

    // The local items stay where they were.
    EXPECT_TRUE(store->itemWithDisplayPath(QStringLiteral("/.Trashes/box/note.txt")));
}

TEST_F(HandOverTest, EmptyFolderOrRefusedFolderAddsNothing)
{
    const std::shared_ptr<DVItem> empty = localFolder(QStringLiteral("/.Trashes/empty"));
    ASSERT_TRUE(empty);
    std::optional<DVError> error;
    // False with no error means that there was nothing to hand over, so the return value alone
    // does not tell a failure.
    EXPECT_FALSE(coordinator->updateContentsOfDirectory(empty, team, &error));
    EXPECT_FALSE(error.has_value());

    // A name the server already has is refused: that folder is skipped with what it holds.
    const std::shared_ptr<DVItem> clash = localFolder(QStringLiteral("/.Trashes/clash"));
    localFolder(QStringLiteral("/.Trashes/clash/taken"));
    localFile(QStringLiteral("/.Trashes/clash/taken/inside.txt"), "inside");
    const std::shared_ptr<DVItem> first = localFolder(QStringLiteral("/.Trashes/first"));
    localFolder(QStringLiteral("/.Trashes/first/taken"));
    // Puts "taken" on the server, which makes the next hand-over clash. It also shows that an
    // empty subfolder is enough for true, while an empty top folder is not.
    ASSERT_TRUE(coordinator->updateContentsOfDirectory(first, team, &error));
    ASSERT_TRUE(onServer(QStringLiteral("taken")).has_value());

    // Reset so that the error expected below can only come from the clash.
    error.reset();
    EXPECT_FALSE(coordinator->updateContentsOfDirectory(clash, team, &error));
    EXPECT_TRUE(error.has_value());
    // inside.txt is not recorded under the folder of the same name that Team already has: a
    // refused folder takes its files with it.
    EXPECT_FALSE(store->itemWithDisplayPath(kTeam + QStringLiteral("/taken/inside.txt")));
}

TEST_F(HandOverTest, UploadingTabOnScreenGetsARowOnTheMainThread)
{
    const auto tab = std::make_shared<VisibleUploadingTab>();
    // Installed for the whole process, hence the install(nullptr) at the end, which keeps later
    // tests from adding rows to this tab.
    DVServiceWindows::install(tab);
    const std::shared_ptr<DVItem> folder = localFolder(QStringLiteral("/.Trashes/shown"));
    localFile(QStringLiteral("/.Trashes/shown/row.txt"), "a row");
    EXPECT_TRUE(coordinator->updateContentsOfDirectory(folder, team, nullptr));
    const QString expected = kTeam + QStringLiteral("/row.txt@main");
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        // The test itself runs on the main thread, so events have to be processed here for work
        // queued to that thread to run.
        QCoreApplication::processEvents();
        // Each poll empties the list, so the match needs exactly this one row in a single poll.
        return tab->takeRows() == QStringList{expected};
    }, 5000));
    DVServiceWindows::install(nullptr);
}

TEST_F(HandOverTest, AHandOffThatMakesNoUploadRecordFails)
{
    // Made directly in Team, not under /.Trashes, because this test calls the upload step itself
    // without a folder hand-over.
    const std::shared_ptr<DVItem> file = localFile(kTeam + QStringLiteral("/vanishing.txt"), "the user's bytes");
    ASSERT_TRUE(file);
    // The item leaves the store (a removal on another path) before its hand-off makes the record.
    file->managedObjectContext()->deleteObject(file);
    // Saved so that the removal has reached the store; the test's shared pointer still keeps the
    // item object alive for the call.
    ASSERT_TRUE(store->saveChanges());
    // The answer has to be false: true would tell the caller that the user's bytes are waiting for
    // upload although no record exists to send them.
    EXPECT_FALSE(coordinator->uploadFile1(file, true));
}
