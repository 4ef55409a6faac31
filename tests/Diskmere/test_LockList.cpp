// The coordinator's lock list and its refresh, in this process against the local server: a document
// held open by an office program is locked once and listed once, the refresh sends the whole list (and
// nothing while it is empty), and the unlock takes it out again once no office program holds it.
#include "tests/Diskmere/InProcessFixture.h"

#include "cache/DVFileHandle.h"
#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "docserver/LockStore.h"
#include "docserver/RequestLog.h"

#include <QCoreApplication>
#include <QProcess>

#include <fcntl.h>

namespace {

const QString kTeam = QStringLiteral("/GroupDocuments.localized/Team");

} // namespace

class LockListTest : public InProcessTest {
protected:
    void SetUp() override
    {
        InProcessTest::SetUp();
        const Document team = *docServer().documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
        document = DirectSeed::addFile(docServer(), team, QStringLiteral("Budget.odt"), "budget");
        listFolders({QStringLiteral("/"), QStringLiteral("/GroupDocuments.localized"), kTeam});
        // A process named as LibreOffice's program, holding a scratch file of its own.
        office.start(QCoreApplication::applicationDirPath() + QStringLiteral("/soffice.bin"),
                     {scratch.filePath(QStringLiteral("own.odt")), scratch.filePath(QStringLiteral("own.lock")),
                      QStringLiteral("--create-held")});
        ASSERT_TRUE(office.waitForStarted(TestSupport::kHangLimitMs));
        ASSERT_TRUE(office.waitForReadyRead(TestSupport::kHangLimitMs));
        docServer().requestLog().clear();
    }
    void TearDown() override
    {
        office.write("close\n");
        office.waitForFinished(5000);
        InProcessTest::TearDown();
    }
    qsizetype refreshes() const { return docServer().requestLog().entriesFor(QStringLiteral("autolock.refresh")).size(); }

    TestSupport::ScratchFolder scratch;
    QProcess office;
    Document document;
};

TEST_F(LockListTest, AnOfficeProgramsDocumentIsLockedListedRefreshedAndReleased)
{
    const QString path = kTeam + QStringLiteral("/Budget.odt");
    coordinator->refreshLockFile();
    EXPECT_EQ(refreshes(), 0) << "an empty list sends nothing";
    // Held open by this test program only: no office program has it.
    FileSystemUserData handle;
    FileSystemError error;
    ASSERT_TRUE(client->openFileAtPath(path, O_RDWR, &handle, &error));
    coordinator->noteOpenedHandle(std::static_pointer_cast<DVFileHandle>(handle), QCoreApplication::applicationPid());
    EXPECT_FALSE(coordinator->fileOpened(path));
    EXPECT_FALSE(coordinator->lockFile(path));
    EXPECT_TRUE(docServer().requestLog().entriesFor(QStringLiteral("autolock.trylock")).isEmpty());

    coordinator->noteOpenedHandle(std::static_pointer_cast<DVFileHandle>(handle), office.processId());
    EXPECT_TRUE(coordinator->fileOpened(path));
    ASSERT_TRUE(coordinator->lockFile(path));
    ASSERT_TRUE(coordinator->lockFile(path)); // the user's own lock again: listed once
    EXPECT_EQ(coordinator->fileLockArray(), QStringList{document.docid});
    EXPECT_TRUE(docServer().locks().lockOf(document.docid).has_value());

    coordinator->refreshLockFile();
    const QList<LoggedRequest> sent = docServer().requestLog().entriesFor(QStringLiteral("autolock.refresh"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent.first().body.contains(document.docid.toUtf8()));

    client->releaseFileAtPath(path, handle);
    EXPECT_FALSE(coordinator->fileOpened(path));
    EXPECT_TRUE(coordinator->unlockFile(path));
    EXPECT_TRUE(coordinator->fileLockArray().isEmpty());
    EXPECT_FALSE(docServer().locks().lockOf(document.docid).has_value());
    EXPECT_FALSE(coordinator->unlockFile(path)) << "a document not in the list is not unlocked";
}

TEST_F(LockListTest, TheLockNoticeNamesTheHolderAndAnswersItsButton)
{
    EXPECT_EQ(coordinator->showLockFileTip(QStringLiteral("Bob")), 0);
    bool shown = false;
    for (const QString& line : TestSupport::logLines())
        shown = shown || (line.contains(QLatin1String("NOTE: alert (automatic):")) && line.contains(QLatin1String("<Bob>")));
    EXPECT_TRUE(shown);
}
