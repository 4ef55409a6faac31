// The operations of the item classes: paths and lookups, the update from a server descriptor, the
// selection marks and the sweep.
#include "tests/store/StoreFixture.h"
#include "tests/support/TestSupport.h"

namespace {

// Builds one small saved tree for each test, the category from addCategory with the library Team
// and its folder Docs below it, and checks item operations against it. Tests hang more items on
// that tree with make, which leaves them pending in the manager's context until saveChanges.
// Several checks depend on that difference: a lookup on the test's own thread must already see
// pending items, renames, moves and deletions, while another thread sees them only after the save.
// Items are compared by objectID, so a check does not depend on a lookup handing back the same
// object.
class ItemModel : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        context = manager->submanagedObjectContext();
        category = addCategory(context);
        entry = make(category, QStringLiteral("Team"), DVItemFlagSyncEntry);
        folder = make(entry, QStringLiteral("Docs"), DVItemFlagSyncDirectory);
        ASSERT_TRUE(manager->saveChanges());
    }
    // Inserts and attaches the item but does not save, so a caller that needs it in the store must
    // call saveChanges. An empty flag is allowed and gives an item of type 0.
    std::shared_ptr<DVItem> make(const std::shared_ptr<DVItem>& parent, const QString& name, const QString& flag,
                                 qint64 syncState = 0)
    {
        const auto made = context->insertNewObject<DVItem>(QStringLiteral("DVItem"));
        made->setName(name);
        made->setFlag(flag);
        made->setSyncState(syncState);
        parent->addChildObject(made);
        return made;
    }

    std::shared_ptr<DVManagedObjectContext> context;
    std::shared_ptr<DVCategory> category;
    std::shared_ptr<DVItem> entry;
    std::shared_ptr<DVItem> folder;
};

} // namespace

TEST_F(ItemModel, DisplayPathsAndItemTypes)
{
    const auto file = make(folder, QStringLiteral("a.txt"), DVItemFlagSyncFile);
    const auto virtualFolder = make(category, QStringLiteral("Group"), DVItemFlagSyncEntryVirtual);
    // Unlike make, this gives a purely local item: it has DVItemFlagFile, is marked temp and
    // reports type 4 below.
    const auto local = manager->createFileWithDisplayPath(QStringLiteral("/Libraries.localized/Team/Docs/local.txt"));
    ASSERT_TRUE(local);
    // The root is itself named "/", so building a child's path must not add a second separator
    // after it.
    EXPECT_EQ(manager->rootItem()->displayPath(), "/");
    EXPECT_EQ(manager->rootItem()->name(), "/");
    EXPECT_EQ(file->displayPath(), "/Libraries.localized/Team/Docs/a.txt");
    EXPECT_EQ(local->displayPath(), "/Libraries.localized/Team/Docs/local.txt");
    EXPECT_EQ(local->flag(), DVItemFlagFile);
    EXPECT_TRUE(local->temp());
    // The type follows the flag and not the position in the tree: the virtual folder and the
    // library are both children of the category, yet they give 1 and 2.
    const std::vector<std::pair<std::shared_ptr<DVItem>, quint64>> types{
        {manager->rootItem(), 1}, {category, 1}, {entry, 2}, {folder, 2}, {file, 2}, {virtualFolder, 1}, {local, 4},
        {make(folder, QStringLiteral("plain"), QString()), 0}};
    for (const auto& [item, type] : types)
        EXPECT_EQ(item->itemType(), type) << qPrintable(item->name());
}

TEST_F(ItemModel, ChildrenAreFoundIgnoringLetterCaseAndUnicodeForm)
{
    // The stored name has each accented letter as one code point, the asked name as a plain e
    // followed by U+0301. The two match only if both are brought to one form and one letter case
    // before they are compared.
    const auto file = make(folder, QString::fromUtf8("R\u00e9sum\u00e9.TXT"), DVItemFlagSyncFile); // composed
    const QString asked = QString::fromUtf8("re\u0301sume\u0301.txt");                               // decomposed
    ASSERT_TRUE(folder->fetchChildWithName(asked));
    EXPECT_EQ(folder->fetchChildWithName(asked)->objectID(), file->objectID());
    // Folding must not drop accents: e and é are different letters, so this name belongs to no
    // child.
    EXPECT_FALSE(folder->fetchChildWithName(QStringLiteral("resume.txt")));
}

TEST_F(ItemModel, SubItemsByDisplayPath)
{
    const auto deep = make(make(folder, QStringLiteral("Sub"), DVItemFlagSyncDirectory), QStringLiteral("deep.txt"),
                           DVItemFlagSyncFile);
    const auto root = manager->rootItem();
    // The path is absolute even when the search starts lower down. A null answer means that
    // nothing may be found.
    struct Case {
        std::shared_ptr<DVItem> from;
        const char* path;
        std::shared_ptr<DVItem> answer;
    };
    // The starting item's own path has to match the asked path by whole levels. From Team,
    // "/Libraries.localized/TeamX/Docs" is refused although its text begins with Team's path, and
    // "/Libraries.localized" asked from Docs is refused because it lies above the start.
    const std::vector<Case> cases{
        {root, "/", root},
        {root, "Libraries.localized/Team", nullptr},                    // not a path from the root
        {root, "/libraries.LOCALIZED/team/docs", folder},
        {entry, "/Libraries.localized/Team/Docs/Sub/deep.txt", deep},   // walks the two levels below
        {entry, "/Libraries.localized/Team", entry},
        {entry, "/Libraries.localized/TeamX/Docs", nullptr},            // starts with the text only
        {entry, "/Libraries.localized/Team/Missing/deep.txt", nullptr},
        {folder, "/Libraries.localized", nullptr},
        {root, "/Libraries.localized/Team/Docs/SUB/De\u0301ep.txt", nullptr}, // another letter, not another form
        {root, "/Libraries.localized/Team/Docs/SUB/DEEP.TXT", deep},
        {root, "/Libraries.localized/Team/Docs/Sub/deep.txt/more", nullptr},
        {root, "/Libraries.localized/Team/Docs/Sub", deep->parent()},
        {root, "/Libraries.localized//Team/Docs/", folder},              // repeated and trailing separators
    };
    // Runs the whole table, so that both ways of walking the tree are held to the same answers.
    auto check = [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            const auto found = c.from->fetchSubItemWithDisplayPath(QString::fromUtf8(c.path));
            // A default DVObjectID stands for "not found" on both sides, so a null result is
            // compared and not dereferenced.
            EXPECT_EQ(found ? found->objectID() : DVObjectID(), c.answer ? c.answer->objectID() : DVObjectID());
        }
    };
    {
        SCOPED_TRACE("with the new items pending"); // walked level by level
        check();
    }
    // From here nothing is pending, which lets the lookup use the stored rows alone.
    ASSERT_TRUE(manager->saveChanges());
    {
        SCOPED_TRACE("saved"); // walked in one statement
        check();
    }
}

TEST_F(ItemModel, ALookupSeesTheContextsPendingRenamesMovesAndDeletions)
{
    const auto file = make(folder, QStringLiteral("a.txt"), DVItemFlagSyncFile);
    const auto other = make(entry, QStringLiteral("Other"), DVItemFlagSyncDirectory);
    // Two children with one folded name: the first made is the one found.
    const auto first = make(other, QStringLiteral("same.txt"), DVItemFlagSyncFile);
    make(other, QStringLiteral("SAME.txt"), DVItemFlagSyncFile);
    ASSERT_TRUE(manager->saveChanges());
    const QString docs = QStringLiteral("/Libraries.localized/Team/Docs");
    // Asks on whichever thread calls it, so the same function shows the pending view here and the
    // saved view below.
    auto idAt = [&](const QString& path) {
        const auto found = item(path);
        return found ? found->objectID() : DVObjectID();
    };
    // Another thread has a context of its own and therefore answers from what has been saved.
    auto idOnAnotherThread = [&](const QString& path) {
        DVObjectID id;
        onThread([&] { id = idAt(path); });
        return id;
    };
    // The asked spelling equals neither stored name exactly, so only the order of making can
    // decide between the two.
    EXPECT_EQ(idAt(QStringLiteral("/Libraries.localized/Team/Other/Same.TXT")), first->objectID());

    // Renaming the folder moves the path of everything below it: a.txt itself is unchanged, but
    // its old path must stop working at once on this thread.
    folder->setName(QStringLiteral("Papers"));
    EXPECT_EQ(idAt(docs + QStringLiteral("/a.txt")), DVObjectID());
    EXPECT_EQ(idAt(QStringLiteral("/Libraries.localized/Team/papers/a.txt")), file->objectID());
    EXPECT_EQ(idOnAnotherThread(docs + QStringLiteral("/a.txt")), file->objectID()); // not saved yet
    // Gives up the pending rename, so the folder is called Docs again. Otherwise the next check
    // would find no a.txt below Docs whether or not the move worked.
    context->refreshObject(folder, false);

    // An item has one parent, so adding it to another folder also takes it out of Docs.
    other->addChildObject(file);
    EXPECT_EQ(idAt(docs + QStringLiteral("/a.txt")), DVObjectID());
    EXPECT_EQ(idAt(QStringLiteral("/Libraries.localized/Team/Other/a.txt")), file->objectID());
    ASSERT_TRUE(manager->saveChanges());
    EXPECT_EQ(idOnAnotherThread(QStringLiteral("/Libraries.localized/Team/Other/a.txt")), file->objectID());

    // Deleting the folder has to hide its children from this thread's lookups before the save,
    // while the other thread still finds them.
    context->deleteObject(other);
    EXPECT_EQ(idAt(QStringLiteral("/Libraries.localized/Team/Other/a.txt")), DVObjectID());
    EXPECT_EQ(idOnAnotherThread(QStringLiteral("/Libraries.localized/Team/Other/a.txt")), file->objectID());
    ASSERT_TRUE(manager->saveChanges());
    EXPECT_EQ(idAt(QStringLiteral("/Libraries.localized/Team/Other/a.txt")), DVObjectID());
    EXPECT_EQ(idOnAnotherThread(QStringLiteral("/Libraries.localized/Team/Other")), DVObjectID());
}

TEST_F(ItemModel, APathDeeperThanOneStatementWalksIsStillFound)
{
    std::shared_ptr<DVItem> below = folder;
    QString path = QStringLiteral("/Libraries.localized/Team/Docs");
    // Together with the three levels above, the path is 83 levels deep. Names are made as "L0" and
    // asked as "l0", so the letter case has to be folded on every added level too.
    for (int level = 0; level < 80; ++level) {
        below = make(below, QStringLiteral("L%1").arg(level), DVItemFlagSyncDirectory);
        path += QStringLiteral("/l%1").arg(level);
    }
    // Saved first, because only without pending changes is the path walked by statement, and that
    // limit is what this test is about.
    ASSERT_TRUE(manager->saveChanges());
    const auto found = item(path);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->objectID(), below->objectID());
    // A walk in several parts must not return the last level it reached when the next one does not
    // exist.
    EXPECT_FALSE(item(path + QStringLiteral("/missing")));
}

TEST_F(ItemModel, UpdateFromAServerDescriptor)
{
    const auto file = make(folder, QStringLiteral("a.txt"), DVItemFlagSyncFile);
    file->setSize(10);
    file->setAttrbute(0x40);
    file->setClientTime(1500000000000000);
    // Times are in microseconds. 1500000000000000 and 1500000000500000 both fall in second
    // 1500000000, so the stored time stays; the next descriptor is a full second later and
    // replaces it.
    file->updateByDescriptor({{"size", 0}, {"attr", 0}, {"client_mtime", 1500000000500000LL}, {"otag", "o1"}});
    EXPECT_EQ(file->size(), 10);                  // size 0 changes nothing
    EXPECT_FALSE(file->isDir());
    EXPECT_EQ(file->attrbute(), 0x40);            // rights 0 keep the stored rights
    EXPECT_EQ(file->clientTime(), 1500000000000000); // within the same second
    EXPECT_EQ(file->rev(), "o1");                 // the otag stands in for a missing rev
    // With both values given, each goes to its own field; the otag fills rev only when the
    // descriptor has no rev.
    file->updateByDescriptor({{"client_mtime", 1500000001000000LL}, {"otag", "o2"}, {"rev", "r2"}, {"docid", "gns://x"},
                              {"modified", 42}, {"name", "A.txt"}});
    EXPECT_EQ(file->clientTime(), 1500000001000000);
    EXPECT_EQ(file->otag(), "o2");
    EXPECT_EQ(file->rev(), "r2");
    EXPECT_EQ(file->identifier(), "gns://x");
    EXPECT_EQ(file->modifiedTime(), 42);
    EXPECT_EQ(file->name(), "A.txt");
    // A size of -1 is how a descriptor says folder, which is why 0 and -1 must not be handled
    // alike.
    file->updateByDescriptor({{"size", -1}});
    EXPECT_TRUE(file->isDir());
    // A name the server sends that cannot be an item name is not taken.
    for (const char* bad : {"..", "a/b", ""}) {
        // The refused name leaves the stored one in place, so the item does not end up nameless or
        // with a separator in its name.
        file->updateByDescriptor({{"name", bad}});
        EXPECT_EQ(file->name(), "A.txt");
    }
    // A library takes the last level of its name.
    const auto library = make(category, QStringLiteral("x"), DVItemFlagSyncEntry);
    // Backslashes become slashes in docname, and the last level, Three, wins over the separate
    // name field.
    library->updateByDescriptor({{"docname", "One\\Two\\Three"}, {"name", "ignored"}});
    EXPECT_EQ(library->docname(), "One/Two/Three");
    EXPECT_EQ(library->name(), "Three");
    // 1500000999999 microseconds are 1500000.999999 seconds; the fraction is cut off, since
    // rounding would give 1500001.
    EXPECT_EQ(DVItem::timestampToTime(1500000999999).toSecsSinceEpoch(), 1500000);
}

TEST_F(ItemModel, SelectionMarksAreInvertedByClass)
{
    const auto server = make(folder, QStringLiteral("s.txt"), DVItemFlagSyncFile);
    const auto plain = make(folder, QStringLiteral("p"), QString());
    const auto virtualFolder = make(folder, QStringLiteral("v"), DVItemFlagSyncEntryVirtual);
    const auto local = manager->createDirectoryWithDisplayPath(QStringLiteral("/Libraries.localized/Team/Docs/l"));
    // Type 2 reaches the server file and also the item without a flag, whose own type is 0. The
    // virtual folder (1) and the local folder keep their marks.
    folder->reverseChildrenSelectionByType(2);
    EXPECT_TRUE(server->selected());
    EXPECT_TRUE(plain->selected());
    EXPECT_FALSE(virtualFolder->selected());
    EXPECT_FALSE(local->selected());
    // Without a type, server items and virtual folders are inverted together; the local folder is
    // left out. The server file, marked a moment ago, loses its mark again.
    folder->reverseChildrenSelection();
    EXPECT_FALSE(server->selected());
    EXPECT_TRUE(virtualFolder->selected());
    EXPECT_FALSE(local->selected());
    // Type 0 is the call that reaches the local folder.
    folder->reverseChildrenSelectionByType(0);
    EXPECT_TRUE(local->selected());
}

TEST_F(ItemModel, TheSweepDeletesMarkedServerChildrenAndTurnsTheFoldersAboveLocal)
{
    struct Case {
        const char* what;
        qint64 siblingState;
        bool foldersTurnLocal;
    };
    const std::vector<Case> cases{{"no other child syncing", 3, true},
                                  {"another child waits for its first upload", 4, false},
                                  {"another child uploads", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set again in each round, because the first case leaves both folders at 3 and the later
        // ones expect 1.
        entry->setSyncState(1);
        folder->setSyncState(1);
        const auto gone = make(folder, QStringLiteral("gone.txt"), DVItemFlagSyncFile, 3);
        // The mark is what the sweep goes by; the sibling has none and stays.
        gone->setSelected(true);
        const auto sibling = make(folder, QStringLiteral("sibling.txt"), DVItemFlagSyncFile, c.siblingState);
        if (c.siblingState == 4)
            sibling->setPath(DVItemPathLocal);
        ASSERT_TRUE(manager->saveChanges());
        // Empties the recorded badges, so the list below holds only what the sweep pushed.
        badges->take();

        ASSERT_TRUE(folder->removeSelectedChildren());
        EXPECT_FALSE(item("/Libraries.localized/Team/Docs/gone.txt"));
        EXPECT_EQ(folder->syncState(), c.foldersTurnLocal ? 3 : 1);
        EXPECT_EQ(entry->syncState(), c.foldersTurnLocal ? 3 : 1);
        // The badges come from the bottom up, and the category gets one as well.
        const QStringList expected = c.foldersTurnLocal
                                         ? QStringList({"local /Libraries.localized/Team/Docs", "local /Libraries.localized/Team",
                                                        "local /Libraries.localized"})
                                         : QStringList();
        EXPECT_EQ(badges->take(), expected);
        // A sibling left behind in state 4 would hold the folders in the next round and hide the
        // effect of that round's own sibling.
        manager->removeItem(sibling);
    }
}

TEST_F(ItemModel, AChildMadeOnTheVolumeAndNotUploadedIsNeverSwept)
{
    // State 1 alone does not keep a marked child from the sweep, so it is the local path that
    // spares this one.
    const auto made = make(folder, QStringLiteral("new.docx"), DVItemFlagSyncFile, 1);
    made->setPath(DVItemPathLocal);
    made->setSelected(true);
    // Finding nothing it may delete is still a success for the sweep.
    ASSERT_TRUE(folder->removeSelectedChildren());
    EXPECT_TRUE(item("/Libraries.localized/Team/Docs/new.docx"));
}
