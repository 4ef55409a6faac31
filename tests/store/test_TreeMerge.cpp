// The merges of server listings into the item tree, over tables of listings: libraries and their
// categories, and one folder's children with the sweep that follows.
#include "store/DVPersistentStore.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <thread>

namespace {

// Feeds replies in the server's JSON form through the parser into the manager's merge functions
// and checks the tree that results. Most tests first list a known state with listTeam, change some
// items locally, merge a second listing and compare names, sync states, revisions and pushed
// badges. A folder listing is taken as complete: a server child it does not name is swept, unless
// it holds content not yet sent or its upload ended after the listing was asked for. The library
// has to be listed before its folder can be, because listFolder needs this path to exist.
const QString team = QStringLiteral("/GroupDocuments.localized/Team");

// Keeps the folder with the string files as a member, so it exists for as long as the environment
// variable points to it.
class TreeMerge : public StoreTest {
protected:
    void SetUp() override
    {
        // The string files of the ".localized" folders are resources of the install.
        for (const char* name : {"en.strings", "zh-Hans.strings", "zh-Hant.strings"})
            ASSERT_TRUE(TestSupport::writeFile(resources.filePath(name), "\"GroupDocuments\" = \"Group\";"));
        // Set before the store starts, so that any category made from then on finds its string
        // files.
        qputenv("DORVANE_RESOURCE_DIR", QFile::encodeName(resources.path()));
        StoreTest::SetUp();
    }
    void TearDown() override
    {
        // The store goes first, while the variable still holds; after that it is removed, so later
        // tests in this process do not inherit this test's folder.
        StoreTest::TearDown();
        qunsetenv("DORVANE_RESOURCE_DIR");
    }
    // The item must exist, as its result is used without a check. The sort is by code unit, so
    // capitals come before small letters: "Docs" stands before "a.txt" in the expected lists.
    QStringList childNames(const QString& displayPath)
    {
        QStringList names;
        for (const auto& child : item(displayPath)->child())
            names << child->name();
        names.sort();
        return names;
    }
    // The library Team with a folder and five files, listed once.
    void listTeam()
    {
        // The library comes first, since the folder listing is merged into its item. The second
        // argument of each file and folder is its revision.
        listLibraries({library("Team", "groupdoc", "t1")});
        ASSERT_TRUE(listFolder(team, {folder("Docs", "d1")},
                               {file("a.txt", "a1"), file("b.txt", "b1"), file("c.txt", "c1"), file("Report.TXT", "r1"),
                                file("old.txt", "o1")}));
        // Drops the badges of the setup, so a test sees only those of its own listings.
        badges->take();
    }

    TestSupport::ScratchFolder resources;
};

} // namespace

TEST_F(TreeMerge, ALibraryListOnAnEmptyTreeMakesTheCategoryWithItsLocalizedFolder)
{
    ASSERT_TRUE(manager->updateCategoryWithEntryDescriptors(
        DVSyncItemParser::parserEntrysWithData(libraryListReply({library("Team", "groupdoc", "t1")}))));
    // The cast also proves that the item was made as a DVCategory and not as a plain DVItem.
    const auto category = std::dynamic_pointer_cast<DVCategory>(item("/GroupDocuments.localized"));
    ASSERT_TRUE(category);
    EXPECT_EQ(category->flag(), DVItemFlagCategory);
    EXPECT_EQ(category->docType(), 2);
    EXPECT_EQ(childNames("/GroupDocuments.localized/.localized"), QStringList({"en.strings", "zh-Hans.strings", "zh-Hant.strings"}));
    // The item refers to the installed string file itself, not to a copy of it.
    EXPECT_EQ(item("/GroupDocuments.localized/.localized/en.strings")->backupPath(), resources.filePath("en.strings"));
    const auto entry = item(team);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->flag(), DVItemFlagSyncEntry);
    EXPECT_EQ(entry->syncState(), 1);
    // A library keeps its mark after the merge, unlike the children of a listed folder, whose
    // marks are cleared.
    EXPECT_TRUE(entry->selected());
    EXPECT_EQ(entry->itemType(), 2u);
    EXPECT_EQ(manager->itemWithName("Team")->objectID(), entry->objectID());
}

TEST_F(TreeMerge, WithoutItsStringFilesACategoryIsMadeWithoutLeavingHalfAFolderBehind)
{
    // Replaces the folder set in SetUp with one that does not exist, before the first category is
    // made.
    qputenv("DORVANE_RESOURCE_DIR", QFile::encodeName(resources.filePath("missing")));
    listLibraries({library("Team", "groupdoc", "t1")});
    EXPECT_TRUE(item(team));
    EXPECT_FALSE(item("/GroupDocuments.localized/.localized"));
    EXPECT_TRUE(TestSupport::logContains("ERROR: renderLocalizedDirectory (backupPath) faild!"));
    // Searches by name through all files, because a string file left without a parent could not be
    // found by any path.
    const auto strays = manager->submanagedObjectContext()->fetch<DVItem>(
        DVFetchRequest(QStringLiteral("DVFile")).where(QStringLiteral("name"), QStringLiteral("en.strings")));
    EXPECT_TRUE(strays.isEmpty());
}

TEST_F(TreeMerge, MultiLevelLibraryNamesLieBelowIntermediateFolders)
{
    // A backslash separates the levels of a library's name: "X\Y\Z" needs the folders X and Y
    // before the library Z can hang below them.
    listLibraries({library("A\\B", "customdoc", "b1"), library("X\\Y\\Z", "customdoc", "z1")}, 3);
    EXPECT_EQ(item("/Libraries.localized/A")->flag(), DVItemFlagSyncEntryVirtual);
    EXPECT_EQ(item("/Libraries.localized/A")->itemType(), 1u);
    // This call has its own numbering: 2 for the intermediate folder and 3 for the library, where
    // itemType gives 1 and 2.
    EXPECT_EQ(manager->typeOfDirectoryDispalyPath("/Libraries.localized/A"), 2u);
    const auto b = item("/Libraries.localized/A/B");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->flag(), DVItemFlagSyncEntry);
    EXPECT_EQ(b->name(), "B");
    // The item is named by its last level only, while docname keeps the full name with slashes.
    EXPECT_EQ(b->docname(), "A/B");
    EXPECT_EQ(manager->typeOfDirectoryDispalyPath("/Libraries.localized/A/B"), 3u);
    EXPECT_EQ(item("/Libraries.localized/X/Y/Z")->name(), "Z");
    EXPECT_EQ(item("/Libraries.localized/X/Y")->flag(), DVItemFlagSyncEntryVirtual);
}

TEST_F(TreeMerge, ALibraryNamedLikeAFolderLevelTakesItsPlaceUnlessContentBelowWaitsForUpload)
{
    listLibraries({library("A\\B", "customdoc", "b1")}, 3);
    // Noted so that a replaced level can be told from a kept one, as path, name and flag stay the
    // same.
    const DVObjectID folderLevel = item("/Libraries.localized/A")->objectID();
    // Now the server has both the library A and the library A/B.
    listLibraries({library("A", "customdoc", "a1"), library("A\\B", "customdoc", "b1")}, 3);
    const auto a = item("/Libraries.localized/A");
    ASSERT_TRUE(a);
    // The level was made anew as an item of its own, and A/B was put below it again.
    EXPECT_NE(a->objectID(), folderLevel);
    EXPECT_EQ(a->flag(), DVItemFlagSyncEntryVirtual);
    ASSERT_TRUE(item("/Libraries.localized/A/B"));
    EXPECT_EQ(item("/Libraries.localized/A/B")->flag(), DVItemFlagSyncEntry);

    // With a file below A/B that still waits for its first upload, A stays what it is, and so does A/B.
    const auto waiting = manager->createFileWithDisplayPath("/Libraries.localized/A/B/draft.docx");
    ASSERT_TRUE(waiting);
    waiting->setPath(DVItemPathLocal);
    waiting->setSyncState(4);
    ASSERT_TRUE(manager->saveChanges());
    // Taken again here, because the merge above has already replaced the first level.
    const DVObjectID keptLevel = item("/Libraries.localized/A")->objectID();
    const DVObjectID keptEntry = item("/Libraries.localized/A/B")->objectID();
    // The same listing as before; only the draft is new, so it alone explains why nothing is
    // replaced this time. Replacing A would take the draft down with it.
    listLibraries({library("A", "customdoc", "a1"), library("A\\B", "customdoc", "b1")}, 3);
    EXPECT_EQ(item("/Libraries.localized/A")->objectID(), keptLevel);
    EXPECT_EQ(item("/Libraries.localized/A/B")->objectID(), keptEntry);
    EXPECT_TRUE(item("/Libraries.localized/A/B/draft.docx"));
}

TEST_F(TreeMerge, AnUnknownDocumentTypeOrAnUnusableNameSkipsOnlyThatLibrary)
{
    // The unusable libraries stand between First and Last, so a merge that stopped at the first
    // bad one would lose Last. Skipping them does not make the merge fail.
    ASSERT_TRUE(manager->updateCategoryWithEntryDescriptors(DVSyncItemParser::parserEntrysWithData(libraryListReply({
        library("First", "groupdoc", "f1"),
        library("Odd", "someotherdoc", "o1"),
        library("..", "groupdoc", "x1"),
        library("Up\\..", "groupdoc", "x2"),
        library("", "groupdoc", "x3"),
        library("Last", "groupdoc", "l1"),
    }))));
    EXPECT_TRUE(TestSupport::logContains("ERROR: category is nil"));
    EXPECT_TRUE(TestSupport::logContains("cannot be an item name; the library is skipped"));
    // Everything that could be merged was, and it is saved: another thread sees it.
    onThread([&] {
        EXPECT_EQ(childNames("/GroupDocuments.localized"), QStringList({".localized", "First", "Last"}));
        // The last level of "Up\.." is refused, and the folder Up must not stay behind as an empty
        // remainder: all levels count before the first is made.
        EXPECT_FALSE(item("/GroupDocuments.localized/Up"));
    });
}

TEST_F(TreeMerge, AFolderListingBringsNewChangedRemovedAndRenamedItems)
{
    listTeam();
    // Kept to prove below that a change of letter case renames the item and does not replace it.
    const DVObjectID reportID = item(team + "/Report.TXT")->objectID();
    item(team + "/a.txt")->setSyncState(3);
    // Set so that the check further down can show the merge clearing it along with the cached
    // state.
    item(team + "/a.txt")->setTimeStamp(true);
    item(team + "/b.txt")->setSyncState(2); // its upload is running
    item(team + "/c.txt")->setSyncState(3);
    ASSERT_TRUE(manager->saveChanges());

    ASSERT_TRUE(listFolder(team, {folder("Docs", "d1")},
                           {file("a.txt", "a2"), file("b.txt", "b2"), file("report.txt", "r1"), file("renamed.txt", "o1"),
                            file("new.txt", "n1")}));

    // For an item that should be gone, the state and revision are not looked at.
    struct Row {
        const char* name;
        bool present;
        qint64 syncState;
        const char* rev;
    };
    const std::vector<Row> rows{
        {"new.txt", true, 1, "n1"},     // new on the server
        {"a.txt", true, 1, "a2"},       // a new revision: the cache is out of date
        {"b.txt", true, 2, "b2"},       // a new revision while uploading: recorded, the state stays
        {"c.txt", false, 0, ""},        // removed on the server
        {"old.txt", false, 0, ""},      // renamed on the server: the old name goes ...
        {"renamed.txt", true, 1, "o1"}, // ... and the new name comes as a new item
        {"Docs", true, 1, "d1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto found = item(team + "/" + row.name);
        // Ends the test on a wrong presence, as the checks below use the item.
        ASSERT_EQ(bool(found), row.present);
        if (!found)
            continue;
        EXPECT_EQ(found->name(), row.name);
        EXPECT_EQ(found->syncState(), row.syncState);
        EXPECT_EQ(found->rev(), row.rev);
        // The merge uses the selection mark to find what to sweep. A mark left over could cost the
        // child its place in a later sweep.
        EXPECT_FALSE(found->selected());
    }
    EXPECT_FALSE(item(team + "/a.txt")->timeStamp());
    EXPECT_EQ(item(team + "/new.txt")->flag(), DVItemFlagSyncFile);
    EXPECT_EQ(item(team + "/Docs")->flag(), DVItemFlagSyncDirectory);
    EXPECT_TRUE(item(team + "/Docs")->isDir());
    // A change of letter case only is the same item under its new name.
    const auto report = item(team + "/report.txt");
    EXPECT_EQ(report->objectID(), reportID);
    EXPECT_EQ(report->name(), "report.txt");

    const QStringList pushed = badges->take();
    // a.txt was at state 3 and fell back to 1, so its badge changes too; b.txt keeps its state and
    // gets none.
    EXPECT_TRUE(pushed.contains("file " + team + "/a.txt"));
    EXPECT_FALSE(pushed.contains("file " + team + "/b.txt"));
    // b.txt still uploads, so the folders above do not turn "local".
    EXPECT_FALSE(pushed.contains("local " + team));
}

TEST_F(TreeMerge, AListingAskedForBeforeAnUploadEndedKeepsOnlyThatUploadsFile)
{
    // a.txt has just been uploaded (its new revision a2 stored), and c.txt took its place on the server by
    // its upload; the listing was asked for before, so it still names a.txt's revision a1 and no c.txt.
    // Meanwhile old.txt went from the server and Report.TXT changed: that much of the listing holds.
    listTeam();
    // Read before the uploads are noted, as a request would do before it is sent. The merge
    // compares against this count to see which uploads ended after the listing was asked for.
    const quint64 askedAt = manager->uploadsEnding();
    manager->noteUploadEnding(item(team + "/a.txt")->objectID().key());
    manager->noteUploadEnding(item(team + "/c.txt")->objectID().key());
    const auto uploaded = item(team + "/a.txt");
    uploaded->setRev("a2");
    uploaded->setSyncState(3);
    ASSERT_TRUE(manager->saveChanges());
    // Three things differ from the store: a.txt has the older revision, c.txt and old.txt are not
    // named, and Report.TXT is at r2.
    const QByteArray outdated = folderListingReply({folder("Docs", "d1")},
                                                   {file("a.txt", "a1"), file("b.txt", "b1"), file("Report.TXT", "r2")});
    ASSERT_TRUE(manager->updateSyncItem1(item(team), DVSyncItemParser::parserDirectoryContentsWithData(outdated), askedAt));
    // Taking a1 would make the file just uploaded look out of date and send it back to state 1.
    EXPECT_EQ(item(team + "/a.txt")->rev(), "a2");
    EXPECT_EQ(item(team + "/a.txt")->syncState(), 3);
    EXPECT_TRUE(item(team + "/c.txt")) << "the uploaded file is not swept by a listing that predates it";
    EXPECT_FALSE(item(team + "/old.txt")) << "the rest of the listing is taken";
    EXPECT_EQ(item(team + "/Report.TXT")->rev(), "r2");
    // This covers the spared c.txt as well: it must not keep a mark that a later sweep would act
    // on.
    for (const auto& child : item(team)->child())
        EXPECT_FALSE(child->selected()) << child->name().toStdString();

    // The next listing, asked for after the uploads ended, is taken whole.
    ASSERT_TRUE(manager->updateSyncItem1(item(team), DVSyncItemParser::parserDirectoryContentsWithData(outdated),
                                         manager->uploadsEnding()));
    // The reply is byte for byte the same and only the count is newer, so now a1 is taken and
    // c.txt is swept. What protects a file is the count, not the content of the listing.
    EXPECT_EQ(item(team + "/a.txt")->rev(), "a1");
    EXPECT_FALSE(item(team + "/c.txt"));
}

TEST_F(TreeMerge, TheLastSyncingItemGoneTurnsTheFoldersAboveLocal)
{
    listTeam();
    // Everything but a.txt goes. It stays at state 1, which does not count as syncing, so nothing
    // holds the folders above.
    ASSERT_TRUE(listFolder(team, {}, {file("a.txt", "a1")}));
    EXPECT_EQ(item(team)->syncState(), 3);
    EXPECT_EQ(item("/GroupDocuments.localized")->syncState(), 3);
    // The walk upwards ends at the category; the root keeps its state.
    EXPECT_EQ(item("/")->syncState(), 0);
    const QStringList pushed = badges->take();
    EXPECT_TRUE(pushed.contains("local " + team));
    EXPECT_TRUE(pushed.contains("local /GroupDocuments.localized"));
}

TEST_F(TreeMerge, AFailedListingIsNotAnEmptyListing)
{
    listTeam();
    const QStringList before = childNames(team);
    // Each reply must end as "no listing" in the parser. Taken for an empty one, any of them would
    // make the sweep delete every child of the folder. The third is valid JSON whose dirs is an
    // object where a list belongs.
    const std::vector<std::pair<const char*, QByteArray>> replies{
        {"no JSON", "<html>502 Bad Gateway</html>"},
        {"an error reply", R"({"errcode":500001,"errmsg":"internal error"})"},
        {"a list of another kind", R"({"dirs":{"name":"x"},"files":[]})"},
        {"nothing at all", ""},
    };
    for (const auto& [what, reply] : replies) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(manager->updateSyncItem1(item(team), DVSyncItemParser::parserDirectoryContentsWithData(reply)));
        EXPECT_EQ(childNames(team), before);
    }
    // A failed request gives no reply at all.
    EXPECT_FALSE(manager->updateSyncItem1(item(team), std::nullopt));
    // The library list follows the same rule: an object without the expected lists must not remove
    // the libraries.
    EXPECT_FALSE(manager->updateCategoryWithEntryDescriptors(DVSyncItemParser::parserEntrysWithData("{}")));
    EXPECT_EQ(childNames(team), before);
    EXPECT_TRUE(item(team));
    // An empty listing is one: every server child goes.
    ASSERT_TRUE(listFolder(team, {}, {}));
    // The counterpart of the replies above: both lists are there and empty, so the merge succeeds
    // and sweeps.
    EXPECT_TRUE(childNames(team).isEmpty());
}

TEST_F(TreeMerge, ServerNamesThatCannotBeItemNamesAreSkipped)
{
    listTeam();
    QJsonObject nul = file("x", "1");
    // Inserted as a QString, because a C string literal would end at the zero character and give
    // the harmless name "bad".
    nul.insert("name", QString("bad") + QChar(0) + "name");
    ASSERT_TRUE(listFolder(team, {folder("..", "1"), folder(".", "1")},
                           {file("a.txt", "a1"), file("up/../etc", "1"), file("", "1"), nul}));
    // The other children of listTeam are gone because this listing does not name them; the bad
    // names cost only themselves.
    EXPECT_EQ(childNames(team), QStringList({"a.txt"}));
    EXPECT_TRUE(TestSupport::logContains("cannot be an item name; it is skipped"));
}

TEST_F(TreeMerge, TheLockBitOfAListedFileBringsAndTakesTheLockedBadge)
{
    listLibraries({library("Team", "groupdoc", "t1")});
    ASSERT_TRUE(listFolder(team, {}, {file("a.txt", "a1")}));
    badges->take();
    // 0x2 is the lock bit; with 0x40 the rights are 0x42. The revision stays a1, so the exact
    // comparison below also shows that a change of rights alone pushes no other badge.
    ASSERT_TRUE(listFolder(team, {}, {file("a.txt", "a1", 100, 0x2 | 0x40)}));
    EXPECT_EQ(badges->take(), QStringList({"locked " + team + "/a.txt"}));
    EXPECT_EQ(item(team + "/a.txt")->attrbute(), 0x42);
    // A reply without rights keeps the lock as it is.
    ASSERT_TRUE(listFolder(team, {}, {file("a.txt", "a1")}));
    // Rights of 0 mean that the reply says nothing about them. Read as "not locked", they would
    // take the badge away on every such listing.
    EXPECT_TRUE(badges->take().isEmpty());
    EXPECT_EQ(item(team + "/a.txt")->attrbute(), 0x42);
    // Rights are given this time and the lock bit is not among them, so the file is unlocked.
    ASSERT_TRUE(listFolder(team, {}, {file("a.txt", "a1", 100, 0x40)}));
    EXPECT_EQ(badges->take(), QStringList({"unlock " + team + "/a.txt"}));
}

TEST_F(TreeMerge, ASweepNeverDeletesContentThatIsNotOnTheServerYet)
{
    listTeam();
    // Adds Shared and plain.txt, which get no local content, so the test also shows that the sweep
    // still deletes what it may.
    ASSERT_TRUE(listFolder(team, {folder("Docs", "d1"), folder("Shared", "s1")},
                           {file("a.txt", "a1"), file("b.txt", "b1"), file("c.txt", "c1"), file("old.txt", "o1"),
                            file("Report.TXT", "r1"), file("plain.txt", "p1")}));
    const auto context = manager->submanagedObjectContext();
    item(team + "/a.txt")->setSyncState(2); // upload running
    item(team + "/b.txt")->setSyncState(5); // last upload failed
    const auto queued = context->insertNewObject<DVFileUpload>(QStringLiteral("DVFileUpload"));
    queued->setStatus(0);
    item(team + "/c.txt")->setDvFileUpload(queued); // upload waiting
    const auto paused = context->insertNewObject<DVFileUpload>(QStringLiteral("DVFileUpload"));
    // A paused upload still has content to send, so it protects the file as a waiting one does.
    paused->setStatus(1);
    item(team + "/old.txt")->setDvFileUpload(paused); // upload paused
    // Docs itself has nothing to upload. It has to stay because deleting it would delete the draft
    // below it.
    const auto draft = manager->createFileWithDisplayPath(team + "/Docs/draft.docx"); // local content in a folder
    ASSERT_TRUE(draft);
    const auto made = context->insertNewObject<DVItem>(QStringLiteral("DVItem")); // made on the volume
    made->setName(QStringLiteral("made.xlsx"));
    made->setFlag(DVItemFlagSyncFile);
    made->setPath(DVItemPathLocal);
    made->setSyncState(4);
    item(team)->addChildObject(made);
    const auto done = context->insertNewObject<DVFileUpload>(QStringLiteral("DVFileUpload"));
    // Status 2 shows that having an upload record is not enough; it has to be unfinished to hold
    // the file.
    done->setStatus(2);
    item(team + "/Report.TXT")->setDvFileUpload(done); // finished: nothing left to send
    ASSERT_TRUE(manager->saveChanges());

    // The server now lists nothing of it.
    ASSERT_TRUE(listFolder(team, {}, {}));
    // Shared, plain.txt and Report.TXT are gone. Each name that is left has its own reason to
    // stay, set above.
    EXPECT_EQ(childNames(team), QStringList({"Docs", "a.txt", "b.txt", "c.txt", "made.xlsx", "old.txt"}));
    EXPECT_TRUE(item(team + "/Docs/draft.docx"));
    EXPECT_TRUE(TestSupport::logContains("holds content not yet uploaded; it stays"));
}

TEST_F(TreeMerge, ALocalItemWithTheNameOfAListedServerItemIsKeptAsItIs)
{
    listTeam();
    const auto local = manager->createFileWithDisplayPath(team + "/notes.txt");
    ASSERT_TRUE(local);
    ASSERT_TRUE(manager->saveChanges());
    // Listed as "Notes.txt" against the local "notes.txt": names match without regard to letter
    // case, so the two compete for one place.
    ASSERT_TRUE(listFolder(team, {}, {file("a.txt", "a1"), file("Notes.txt", "n1")}));
    const auto kept = item(team + "/notes.txt");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->objectID(), local->objectID());
    EXPECT_EQ(kept->itemType(), 4u);
    // Nothing of the server's item is written into the local one. With an identifier or revision
    // it would look like a server item, and a later sweep could treat it as one.
    EXPECT_TRUE(kept->identifier().isNull());
    EXPECT_TRUE(kept->rev().isNull());
    EXPECT_EQ(childNames(team), QStringList({"a.txt", "notes.txt"}));
}

TEST_F(TreeMerge, TwoThreadsListingTheSameFolderMakeEachChildOnce)
{
    listTeam();
    // Looking for a child and making it has to be one step for both threads. Otherwise both could
    // find n1.txt absent and each make one. Five rounds give them more chances to meet.
    auto list = [&] {
        for (int round = 0; round < 5; ++round) {
            EXPECT_TRUE(listFolder(team, {folder("Docs", "d1")},
                                   {file("a.txt", "a1"), file("n1.txt", "1"), file("n2.txt", "2"), file("n3.txt", "3")}));
        }
    };
    std::thread first(list), second(list);
    first.join();
    second.join();
    // Read only after both threads have ended. A child made twice would appear twice in this list,
    // since it is built from the children and not from lookups by name.
    EXPECT_EQ(childNames(team), QStringList({"Docs", "a.txt", "n1.txt", "n2.txt", "n3.txt"}));
}

TEST_F(TreeMerge, LookupsByCachePathAndByLibraryName)
{
    listTeam();
    const auto context = manager->submanagedObjectContext();
    // One cache path belongs to a.txt alone and the other to two files, which makes the second
    // ambiguous.
    item(team + "/a.txt")->setBackupPath("/cache/A");
    item(team + "/b.txt")->setBackupPath("/cache/shared");
    item(team + "/c.txt")->setBackupPath("/cache/shared");
    ASSERT_TRUE(manager->saveChanges());
    EXPECT_EQ(manager->itemWithBackupPath("/cache/A", context)->name(), "a.txt");
    // With two candidates the lookup gives none, so a caller does not get an arbitrary one of
    // them.
    EXPECT_FALSE(manager->itemWithBackupPath("/cache/shared", context));
    EXPECT_FALSE(manager->itemWithBackupPath("/cache/none", context));
    // Only a library directly below a category is found by its name.
    EXPECT_TRUE(manager->itemWithName("Team"));
    EXPECT_FALSE(manager->itemWithName("a.txt"));
    // This lookup respects letter case, unlike those by path.
    EXPECT_FALSE(manager->itemWithName("team"));
    // The root gives 0, the same answer as a file further down, and the warning checked next comes
    // from this call.
    EXPECT_EQ(manager->typeOfDirectoryDispalyPath("/"), 0u);
    EXPECT_TRUE(TestSupport::logContains("WARRING: item is not a directory!"));
    EXPECT_EQ(manager->typeOfDirectoryDispalyPath(team + "/Docs"), 3u);
    EXPECT_EQ(manager->typeOfDirectoryDispalyPath(team + "/a.txt"), 0u);
    // The list covers the whole tree and holds other folders too, so only the presence of Docs and
    // the absence of a file are checked.
    const DVItemList folders = manager->fetchAllDirWithContext(context);
    EXPECT_TRUE(std::any_of(folders.begin(), folders.end(), [](const auto& f) { return f->name() == "Docs"; }));
    EXPECT_FALSE(std::any_of(folders.begin(), folders.end(), [](const auto& f) { return f->name() == "a.txt"; }));
}
