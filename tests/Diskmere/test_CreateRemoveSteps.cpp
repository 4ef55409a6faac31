// The create and remove steps in this process against the local server: the delayed server delete of a
// local item that carries the server-file flag (it runs after half a second and then takes the item out
// of the store with its cache file; a create at the path or an exchange of content into the item calls it
// off), the refusal to remove a server file in transfer, and the link of the authentication alert.
#include "tests/Diskmere/AlertRecorder.h"
#include "tests/Diskmere/InProcessFixture.h"
#include "tests/Diskmere/VolumeRecords.h"

#include "cache/DVFileHandle.h"
#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "docserver/Fault.h"
#include "docserver/FaultInjector.h"
#include "docserver/RequestLog.h"
#include "session/ErrorMessage.h"
#include "session/RealNameAuthentication.h"

#include <QFile>
#include <QThread>

using TestSupport::waitUntil;

namespace {

const QString kTeam = QStringLiteral("/GroupDocuments.localized/Team");

} // namespace

class CreateRemoveStepsTest : public InProcessTest {
protected:
    void SetUp() override
    {
        InProcessTest::SetUp();
        listFolders({QStringLiteral("/"), QStringLiteral("/GroupDocuments.localized"), kTeam});
    }
    void TearDown() override
    {
        docServer().faults().clear();
        InProcessTest::TearDown();
    }

    // A local item at Team/<name> that stands for the server document (flag "syncFile"), made as a local
    // file of a name the guard keeps local and then given the document's name and identity. The
    // document is added to the server after the listing, so no server item of that name is recorded.
    std::shared_ptr<DVItem> localServerFile(const QString& name, Document* document)
    {
        const Document team = *docServer().documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
        *document = DirectSeed::addFile(docServer(), team, name, QByteArrayLiteral("on the server"));
        const QString scratch = kTeam + QStringLiteral("/.goutputstream-") + name;
        FileSystemUserData handle;
        FileSystemError error;
        EXPECT_TRUE(client->createFileAtPath(scratch, {}, &handle, &error)) << error.debugDescription().toStdString();
        client->releaseFileAtPath(scratch, handle);
        const std::shared_ptr<DVItem> item = store->itemWithDisplayPath(scratch);
        EXPECT_TRUE(item);
        if (!item)
            return nullptr;
        item->setName(name);
        item->setFlag(DVItemFlagSyncFile);
        item->setIdentifier(document->docid);
        item->setAttrbute(0x400);
        EXPECT_TRUE(store->saveChanges());
        EXPECT_EQ(item->itemType(), 4u);
        return item;
    }
    static int deletesOf(const QString& docid)
    {
        int count = 0;
        for (const LoggedRequest& entry : docServer().requestLog().entriesFor(QStringLiteral("file.delete")))
            count += entry.body.contains(docid.toUtf8()) ? 1 : 0;
        return count;
    }
    static bool recorded(const QString& name)
    {
        return !VolumeRecords::query(QStringLiteral("SELECT id FROM DVItem WHERE name = '%1'").arg(name)).isEmpty();
    }
};

TEST_F(CreateRemoveStepsTest, RunsAfterTheDelayAndThenRemovesTheItemHere)
{
    Document document;
    const std::shared_ptr<DVItem> item = localServerFile(QStringLiteral("later.txt"), &document);
    ASSERT_TRUE(item);
    const QString cacheFile = item->backupPath();
    ASSERT_TRUE(QFile::exists(cacheFile));
    FileSystemError error;
    ASSERT_TRUE(client->removeItemAtPath(kTeam + QStringLiteral("/later.txt"), &error));
    // Answered at once; the server hears of it only after the delay.
    EXPECT_EQ(deletesOf(document.docid), 0);
    EXPECT_TRUE(recorded(QStringLiteral("later.txt")));
    EXPECT_TRUE(waitUntil([&] { return !docServer().documents().find(document.docid).has_value(); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return !recorded(QStringLiteral("later.txt")); }, 5000));
    EXPECT_FALSE(QFile::exists(cacheFile));
}

TEST_F(CreateRemoveStepsTest, ARefusedDelayedDeleteIsToldAndTheItemGoesAllTheSame)
{
    Document document;
    ASSERT_TRUE(localServerFile(QStringLiteral("refused.txt"), &document));
    Fault fault;
    fault.target = QStringLiteral("file.delete");
    fault.errcode = 403002;
    docServer().faults().add(fault);
    FileSystemError error;
    ASSERT_TRUE(client->removeItemAtPath(kTeam + QStringLiteral("/refused.txt"), &error));
    EXPECT_TRUE(VolumeRecords::waitForAlert(ErrorMessage::errorForDeleteBadPermissionsName(QStringLiteral("refused.txt")).description()));
    EXPECT_TRUE(waitUntil([] { return VolumeRecords::logRowsNamed(QStringLiteral("refused.txt")).size() == 1; }));
    EXPECT_TRUE(VolumeRecords::logRowsNamed(QStringLiteral("refused.txt")).value(0).startsWith(QStringLiteral("refused.txt|1|")));
    EXPECT_TRUE(waitUntil([&] { return !recorded(QStringLiteral("refused.txt")); }, 5000));
    EXPECT_TRUE(docServer().documents().find(document.docid).has_value());
}

TEST_F(CreateRemoveStepsTest, ACreateOrAnExchangeCallsItOff)
{
    const QString other = kTeam + QStringLiteral("/.goutputstream-source");
    FileSystemUserData handle;
    FileSystemError error;
    ASSERT_TRUE(client->createFileAtPath(other, {}, &handle, &error));
    client->releaseFileAtPath(other, handle);
    ASSERT_TRUE(TestSupport::writeFile(store->itemWithDisplayPath(other)->backupPath(), QByteArrayLiteral("new content")));

    const struct {
        QString name;
        bool byCreate; // else by an exchange of content into the item
    } cases[] = {{QStringLiteral("created.txt"), true}, {QStringLiteral("exchanged.txt"), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        Document document;
        const std::shared_ptr<DVItem> item = localServerFile(c.name, &document);
        ASSERT_TRUE(item);
        const QString path = kTeam + QLatin1Char('/') + c.name;
        ASSERT_TRUE(client->removeItemAtPath(path, &error));
        if (c.byCreate) {
            FileSystemUserData created;
            ASSERT_TRUE(client->createFileAtPath(path, {}, &created, &error)) << error.debugDescription().toStdString();
            client->releaseFileAtPath(path, created);
        } else {
            ASSERT_TRUE(client->exchangeDataOfItemAtPath(path, other, &error)) << error.debugDescription().toStdString();
        }
        QThread::msleep(1500);
        EXPECT_EQ(deletesOf(document.docid), 0);
        EXPECT_TRUE(docServer().documents().find(document.docid).has_value());
        // The same item lives on.
        const std::shared_ptr<DVItem> after = store->itemWithDisplayPath(path);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->objectID().key(), item->objectID().key());
        EXPECT_EQ(after->identifier(), document.docid);
    }
}

TEST_F(CreateRemoveStepsTest, AServerFileInTransferIsRemovedOnTheServerToo)
{
    const Document team = *docServer().documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
    const Document document = DirectSeed::addFile(docServer(), team, QStringLiteral("sending.txt"), QByteArrayLiteral("x"));
    listFolders({kTeam});
    const std::shared_ptr<DVItem> item = store->itemWithDisplayPath(kTeam + QStringLiteral("/sending.txt"));
    ASSERT_TRUE(item);
    item->setSyncState(2);
    ASSERT_TRUE(store->saveChanges());
    const qsizetype alertsBefore = VolumeRecords::alertTexts().size();
    FileSystemError error;
    EXPECT_TRUE(client->removeItemAtPath(kTeam + QStringLiteral("/sending.txt"), &error));
    EXPECT_TRUE(error.isNull());
    EXPECT_FALSE(docServer().documents().find(document.docid).has_value());
    EXPECT_FALSE(store->itemWithDisplayPath(kTeam + QStringLiteral("/sending.txt")));
    QThread::msleep(300);
    EXPECT_EQ(VolumeRecords::alertTexts().size(), alertsBefore);
}

TEST_F(CreateRemoveStepsTest, ACreateOverAFileWithUnsentContentKeepsIt)
{
    Document document;
    const std::shared_ptr<DVItem> item = localServerFile(QStringLiteral("unsent.txt"), &document);
    ASSERT_TRUE(item);
    ASSERT_TRUE(TestSupport::writeFile(item->backupPath(), QByteArrayLiteral("the user's edit")));
    // No removal is waiting: a create here (the kernel took the file for missing) must not empty it.
    FileSystemUserData handle;
    FileSystemError error;
    EXPECT_FALSE(client->createFileAtPath(kTeam + QStringLiteral("/unsent.txt"), {}, &handle, &error));
    EXPECT_EQ(error.code, EEXIST);
    EXPECT_EQ(TestSupport::readFile(store->itemWithDisplayPath(kTeam + QStringLiteral("/unsent.txt"))->backupPath()),
              QByteArrayLiteral("the user's edit"));
}

// SQLite's journal in its default mode: removed, and made again at once while the removal already talks
// to the server. The create waits for the removal and makes a new file, never refusing the name as one
// still holding unsent content (the program would see an I/O error).
TEST_F(CreateRemoveStepsTest, ACreateWhileTheDelayedDeleteRunsMakesANewFile)
{
    Document document;
    const std::shared_ptr<DVItem> item = localServerFile(QStringLiteral("journal.txt"), &document);
    ASSERT_TRUE(item);
    ASSERT_TRUE(TestSupport::writeFile(item->backupPath(), QByteArrayLiteral("the user's edit")));
    Fault held;
    held.target = QStringLiteral("file.delete");
    held.kind = Fault::Kind::Delay;
    held.delayMs = 1500;
    docServer().faults().add(held);
    const QString path = kTeam + QStringLiteral("/journal.txt");
    FileSystemError error;
    ASSERT_TRUE(client->removeItemAtPath(path, &error));
    ASSERT_TRUE(waitUntil([&] { return deletesOf(document.docid) == 1; }, TestSupport::kHangLimitMs));

    FileSystemUserData handle;
    ASSERT_TRUE(client->createFileAtPath(path, {}, &handle, &error)) << error.debugDescription().toStdString();
    client->releaseFileAtPath(path, handle);
    EXPECT_FALSE(docServer().documents().find(document.docid).has_value());
    const std::shared_ptr<DVItem> made = store->itemWithDisplayPath(path);
    ASSERT_TRUE(made);
    EXPECT_NE(made->objectID().key(), item->objectID().key());
    EXPECT_TRUE(made->identifier().isEmpty());
}

// The refusal of a folder create for want of real-name authentication links to the server's page for
// the signed-in account, in the language of the alert.
TEST_F(CreateRemoveStepsTest, AnUnauthenticatedUserIsLinkedToTheAuthenticationPage)
{
    AlertRecorder alerts;
    Fault fault;
    fault.target = QStringLiteral("dir.create");
    fault.errcode = 403179;
    docServer().faults().add(fault);
    std::optional<DVError> error;
    EXPECT_FALSE(coordinator->createDirectoryAtPath(kTeam + QStringLiteral("/Verify"), {}, &error));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), EPERM);
    const QString text = ErrorMessage::errorForUserNotAuthenticateCreate().description();
    ASSERT_TRUE(alerts.waitForText(text));
    const QUrl link = alerts.shown.last().link;
    EXPECT_EQ(link.scheme(), QStringLiteral("https"));
    EXPECT_EQ(link.host(), docServer().host());
    EXPECT_EQ(link.port(), -1);
    EXPECT_TRUE(link.fragment().startsWith(QStringLiteral("/auth?userid=")));
    EXPECT_TRUE(link.fragment().endsWith(QStringLiteral("&lang=") + RealNameAuthentication::languageCode()));
}
