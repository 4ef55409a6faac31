// A folder is in transfer exactly while an upload record below it, at any depth, waits, runs or is
// paused; the settle decides each folder of the walk from the store, whatever the others hold.
#include "tests/store/StoreFixture.h"

#include "store/FileSystem/DVFileUpload.h"

namespace {

constexpr qint64 kInTransfer = 2;
constexpr qint64 kLocalCopy = 3;

class FolderStates : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        context = manager->submanagedObjectContext();
        category = addCategory(context);
        team = make(category, QStringLiteral("Team"), DVItemFlagSyncEntry);
        docs = make(team, QStringLiteral("Docs"), DVItemFlagSyncDirectory);
        a = make(docs, QStringLiteral("A"), DVItemFlagSyncDirectory);
        b = make(a, QStringLiteral("B"), DVItemFlagSyncDirectory);
        c = make(b, QStringLiteral("C"), DVItemFlagSyncDirectory);
        sibling = make(docs, QStringLiteral("Sibling"), DVItemFlagSyncDirectory);
        ASSERT_TRUE(manager->saveChanges());
    }
    std::shared_ptr<DVItem> make(const std::shared_ptr<DVItem>& parent, const QString& name, const QString& flag)
    {
        const auto made = context->insertNewObject<DVItem>(QStringLiteral("DVItem"));
        made->setName(name);
        made->setFlag(flag);
        made->setIsDir(flag != DVItemFlagSyncFile);
        parent->addChildObject(made);
        return made;
    }
    // A file in the folder with an upload record of the status.
    std::shared_ptr<DVFileUpload> fileWithRecord(const std::shared_ptr<DVItem>& folder, const QString& name, qint64 status)
    {
        const auto file = make(folder, name, DVItemFlagSyncFile);
        const auto record = context->insertNewObject<DVFileUpload>(QStringLiteral("DVFileUpload"));
        record->setStatus(status);
        record->setDvItem(file);
        EXPECT_TRUE(manager->saveChanges());
        return record;
    }
    void markInTransfer(const std::vector<std::shared_ptr<DVItem>>& folders)
    {
        for (const auto& folder : folders)
            folder->setSyncState(kInTransfer);
        ASSERT_TRUE(manager->saveChanges());
    }
    std::vector<qint64> states() const
    {
        std::vector<qint64> all;
        for (const auto& folder : {category, team, docs, a, b, c, sibling})
            all.push_back(folder->syncState());
        return all;
    }

    std::shared_ptr<DVManagedObjectContext> context;
    std::shared_ptr<DVItem> category, team, docs, a, b, c, sibling;
};

} // namespace

TEST_F(FolderStates, ARecordThreeLevelsDownHoldsEveryFolderAboveIt)
{
    const auto record = fileWithRecord(c, QStringLiteral("deep.txt"), 0);
    manager->settleFolderStatesFrom(c);
    // Category, Team, Docs, A, B, C, Sibling.
    EXPECT_EQ(states(), (std::vector<qint64>{2, 2, 2, 2, 2, 2, 0}));
    // A folder beside it with nothing pending is settled; the common ancestors stay in transfer.
    markInTransfer({sibling});
    manager->settleFolderStatesFrom(sibling);
    EXPECT_EQ(states(), (std::vector<qint64>{2, 2, 2, 2, 2, 2, 3}));
    // Records that no longer wait (ended, failed) hold nothing.
    for (const qint64 status : {2, 3, 4}) {
        markInTransfer({category, team, docs, a, b, c});
        record->setStatus(status);
        ASSERT_TRUE(manager->saveChanges());
        manager->settleFolderStatesFrom(c, true);
        EXPECT_EQ(states(), (std::vector<qint64>{3, 3, 3, 3, 3, 3, 3})) << status;
    }
}

TEST_F(FolderStates, APausedRecordBesideAnEndedOneKeepsTheCommonAncestors)
{
    const auto ended = fileWithRecord(c, QStringLiteral("done.txt"), 1);
    fileWithRecord(sibling, QStringLiteral("paused.txt"), 1);
    manager->settleFolderStatesFrom(c);
    manager->settleFolderStatesFrom(sibling);
    EXPECT_EQ(states(), (std::vector<qint64>{2, 2, 2, 2, 2, 2, 2}));
    ended->setStatus(2);
    ASSERT_TRUE(manager->saveChanges());
    manager->settleFolderStatesFrom(c, true);
    EXPECT_EQ(states(), (std::vector<qint64>{2, 2, 2, 3, 3, 3, 2}));
    // A folder that was never in transfer keeps its state unless an upload ended below it.
    const auto idle = make(docs, QStringLiteral("Idle"), DVItemFlagSyncDirectory);
    manager->settleFolderStatesFrom(idle);
    EXPECT_EQ(idle->syncState(), 0);
    manager->settleFolderStatesFrom(idle, true);
    EXPECT_EQ(idle->syncState(), kLocalCopy);
}
