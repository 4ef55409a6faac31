// The store refresh and the whole-file download of the coordinator, in this process against the local
// server: which folders a refresh asks the server for, and what the download refuses, brings and puts
// back after a server error.
#include "tests/Diskmere/AlertRecorder.h"
#include "tests/Diskmere/InProcessFixture.h"

#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "docserver/Fault.h"
#include "docserver/FaultInjector.h"
#include "docserver/RequestLog.h"
#include "session/ErrorMessage.h"

#include <QJsonDocument>
#include <QJsonObject>

using TestSupport::logContains;

namespace {

// The suite seeds a small tree on the server once, and each test begins with that tree listed into
// the store. A test then sets an item's state and rights in the store, or adds a fault to the
// server, and calls the coordinator directly. What happened is read back from the store, the
// server's request log, the cache file and the recorded alerts. Changes to an item have to be
// saved before the coordinator is called.
const QString kTeam = QStringLiteral("/GroupDocuments.localized/Team");
const QString kDrafts = kTeam + QStringLiteral("/Drafts");
// 200003 bytes with a tail unlike the rest, so a copy that loses or misplaces its end does not
// compare equal.
const QByteArray kWholeContent = QByteArray(200000, 'w') + "end";

// Filled once in SetUpTestSuite, which is static and so cannot reach a fixture's members; the
// refresh test reads the docids from here.
Document team;
Document drafts;

} // namespace

class StoreRefreshTest : public InProcessTest {
protected:
    // This hides the inherited function of the same name, so ServiceTest's has to be called here,
    // and first, because the seeding needs the server.
    static void SetUpTestSuite()
    {
        ServiceTest::SetUpTestSuite();
        DocServer& server = docServer();
        team = server.documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team")).value();
        drafts = DirectSeed::addFolder(server, team, QStringLiteral("Drafts"));
        DirectSeed::addFile(server, drafts, QStringLiteral("draft.txt"), "draft");
        DirectSeed::addFile(server, team, QStringLiteral("whole.bin"), kWholeContent);
    }

    void SetUp() override
    {
        InProcessTest::SetUp();
        // Listed from the root downwards, so each folder is known from its parent's listing before
        // its own turn comes.
        listFolders({QStringLiteral("/"), QStringLiteral("/GroupDocuments.localized"), kTeam, kDrafts});
    }

    // The server file with its cache file, as an open through the volume leaves it, in the given state.
    std::shared_ptr<DVItem> serverFile(const QString& name, qint64 syncState)
    {
        const std::shared_ptr<DVItem> item = openedServerFile(kTeam + QLatin1Char('/') + name);
        // ASSERT macros cannot be used in a function that returns a value, so a missing item comes
        // back as null and the callers assert on it.
        if (item) {
            item->setSyncState(syncState);
            EXPECT_TRUE(store->saveChanges());
        }
        return item;
    }

    // Looks the item up again by path instead of trusting the caller's pointer; -1 means no such
    // item and matches none of the states 1, 2 and 3 used here.
    qint64 storedState(const QString& name)
    {
        const std::shared_ptr<DVItem> item = store->itemWithDisplayPath(kTeam + QLatin1Char('/') + name);
        return item ? item->syncState() : -1;
    }

    static int downloadRequests() { return int(docServer().requestLog().entriesFor(QStringLiteral("file.osdownload")).size()); }
};

TEST_F(StoreRefreshTest, ARefreshListsEachServerFolderOnceAndNoLocalFolder)
{
    ASSERT_TRUE(store->createDirectoryWithDisplayPath(kTeam + QStringLiteral("/Made here")));
    ASSERT_TRUE(store->saveChanges());
    // Drops the listings made by SetUp, so that the log holds only what the refresh asks for.
    docServer().requestLog().clear();

    coordinator->refreshDB();

    QStringList listed;
    for (const LoggedRequest& request : docServer().requestLog().entriesFor(QStringLiteral("dir.list")))
        listed << QJsonDocument::fromJson(request.body).object().value(QStringLiteral("docid")).toString();
    // Both lists are sorted because the order of the requests does not matter. Duplicates stay in,
    // so a folder asked for twice, or a request for the local folder, gives three entries against
    // the expected two and fails.
    listed.sort();
    QStringList expected{team.docid, drafts.docid};
    expected.sort();
    EXPECT_EQ(listed, expected);
    // The refresh keeps the tree: the local folder is still there.
    EXPECT_TRUE(store->itemWithDisplayPath(kTeam + QStringLiteral("/Made here")));
}

TEST_F(StoreRefreshTest, TheDownloadRefusesItemsInTransferOrWithoutTheRight)
{
    // Each case differs in one value from the state 1 and rights 0x540 with which the download
    // succeeds in the next test, so the refusal can only come from that value.
    const struct {
        const char* name;
        qint64 syncState;
        qint64 attrbute;
    } cases[] = {{"in transfer", 2, 0x540}, {"no download right", 1, 0x501}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<DVItem> item = serverFile(QStringLiteral("whole.bin"), c.syncState);
        ASSERT_TRUE(item);
        item->setAttrbute(c.attrbute);
        // serverFile saved the state only; the rights set after it need a save of their own.
        ASSERT_TRUE(store->saveChanges());
        // The log is not emptied here and may hold earlier downloads, so the test compares counts
        // instead of expecting zero.
        const int requestsBefore = downloadRequests();
        EXPECT_FALSE(coordinator->downloadFile1(item));
        EXPECT_EQ(storedState(QStringLiteral("whole.bin")), c.syncState);
        EXPECT_EQ(downloadRequests(), requestsBefore);
    }
}

TEST_F(StoreRefreshTest, TheDownloadBringsTheWholeFileAndCompletesTheItem)
{
    const std::shared_ptr<DVItem> item = serverFile(QStringLiteral("whole.bin"), 1);
    ASSERT_TRUE(item);
    item->setAttrbute(0x540);
    ASSERT_TRUE(store->saveChanges());
    ASSERT_TRUE(coordinator->downloadFile1(item));
    // downloadFile1 answers true once the transfer has begun; its end shows as state 3 in the
    // store, so the cache file is compared only after this wait.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return storedState(QStringLiteral("whole.bin")) == 3; }, 20000));
    EXPECT_EQ(TestSupport::readFile(item->backupPath()), kWholeContent);
    EXPECT_TRUE(logContains(QStringLiteral("Begin download file:") + kTeam + QStringLiteral("/whole.bin")));
    EXPECT_TRUE(logContains(QStringLiteral("end download file:") + kTeam + QStringLiteral("/whole.bin")));
}

TEST_F(StoreRefreshTest, AServerErrorIsShownAndPutsTheStateBack)
{
    AlertRecorder alerts;
    const QString refusedText = ErrorMessage::errorForDownloadBadPermissionsName(QStringLiteral("whole.bin")).localizedDescription();
    // For 403002 the user sees the program's own text instead of the server's. 401001 has to come
    // last: its quit note stays in the log and would fail the check for its absence in a later
    // case.
    const struct {
        qint64 code;
        QString alertText;
        bool endsSession;
    } cases[] = {{500000, QStringLiteral("the storage is away"), false},
                 {403002, refusedText, false},
                 {401001, QStringLiteral("the storage is away"), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const std::shared_ptr<DVItem> item = serverFile(QStringLiteral("whole.bin"), 1);
        ASSERT_TRUE(item);
        Fault fault;
        fault.target = QStringLiteral("file.osdownload");
        fault.errcode = c.code;
        fault.errmsg = QStringLiteral("the storage is away");
        docServer().faults().add(fault);

        // Nothing was started, so the answer says so.
        EXPECT_FALSE(coordinator->downloadFile1(item));
        EXPECT_EQ(storedState(QStringLiteral("whole.bin")), 1);
        EXPECT_TRUE(alerts.waitForText(c.alertText));
        // Empties the recorder for the next pass: 500000 and 401001 show the same text, so an
        // alert left over from the first could satisfy the wait of the last.
        alerts.takeTexts();
        EXPECT_TRUE(logContains(QStringLiteral("error download file:") + kTeam + QStringLiteral("/whole.bin")));
        const QString quitAsked = QStringLiteral("NOTE: the disk service is asked to quit");
        // The note may come a little later, so its presence is waited for; its absence is checked
        // at once, after the alert has been seen.
        if (c.endsSession)
            EXPECT_TRUE(TestSupport::waitUntil([&] { return logContains(quitAsked); }));
        else
            EXPECT_FALSE(logContains(quitAsked));
    }
}
