// The coordinator's lock list and its refresh, in this process against the local server: a document
// held open by an office program is locked once and listed once, the refresh sends the whole list (and
// nothing while it is empty), and the unlock takes it out again once no office program holds it; an unlock
// the server did not answer is kept on disk until it is sent.
#include "tests/Diskmere/InProcessFixture.h"

#include "Diskmere/PendingUnlocks.h"
#include "cache/DVFileHandle.h"
#include "session/DVGlobeInformation.h"
#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "docserver/Fault.h"
#include "docserver/FaultInjector.h"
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

// An unlock the server did not answer (no connection, a server fault) is sent again at each refresh, and
// the closed document's lock is not kept alive meanwhile; a refusal is an answer and ends the lock here.
TEST_F(LockListTest, AnUnansweredUnlockIsSentAgainAtEachRefresh)
{
    struct Case {
        const char* what;
        Fault::Kind kind;
        qint64 errcode;
        bool sentAgain;
    };
    const Case cases[] = {
        {"connection dropped", Fault::Kind::Drop, 0, true},
        {"server fault", Fault::Kind::Error, 500000, true},
        {"refused", Fault::Kind::Error, 403002, false},
    };
    const QString path = kTeam + QStringLiteral("/Budget.odt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileSystemUserData handle;
        FileSystemError error;
        ASSERT_TRUE(client->openFileAtPath(path, O_RDWR, &handle, &error));
        coordinator->noteOpenedHandle(std::static_pointer_cast<DVFileHandle>(handle), office.processId());
        ASSERT_TRUE(coordinator->lockFile(path));
        client->releaseFileAtPath(path, handle);
        docServer().requestLog().clear();

        Fault fault;
        fault.target = QStringLiteral("autolock.unlock");
        fault.kind = c.kind;
        fault.errcode = c.errcode;
        fault.times = 0; // every try, also the one the HTTP layer makes again on a new connection
        docServer().faults().add(fault);
        EXPECT_FALSE(coordinator->unlockFile(path));
        EXPECT_EQ(coordinator->fileLockArray(), c.sentAgain ? QStringList{document.docid} : QStringList());
        // Kept on disk too, for a service that ends before the next refresh: its next start sends it.
        const PendingUnlocks kept(DVGlobeInformation::sharedGlobeInformation().snapshot().identifier());
        using Unlocks = QHash<QString, QString>;
        const Unlocks expected = c.sentAgain ? Unlocks{{document.docid, path}} : Unlocks();
        EXPECT_EQ(kept.load(), expected);

        docServer().faults().clear();
        docServer().requestLog().clear();
        coordinator->refreshLockFile();
        const QList<LoggedRequest> unlocks = docServer().requestLog().entriesFor(QStringLiteral("autolock.unlock"));
        EXPECT_EQ(unlocks.size(), c.sentAgain ? 1 : 0);
        EXPECT_EQ(refreshes(), 0) << "the closed document's lock was kept alive";
        EXPECT_TRUE(coordinator->fileLockArray().isEmpty());
        EXPECT_TRUE(kept.load().isEmpty());
        if (c.sentAgain) {
            EXPECT_FALSE(docServer().locks().lockOf(document.docid).has_value());
        }
        docServer().locks().release(document.docid);
    }
}

TEST_F(LockListTest, TheLockNoticeNamesTheHolderAndAnswersItsButton)
{
    EXPECT_EQ(coordinator->showLockFileTip(QStringLiteral("Bob")), 0);
    bool shown = false;
    for (const QString& line : TestSupport::logLines())
        shown = shown || (line.contains(QLatin1String("NOTE: alert (automatic):")) && line.contains(QLatin1String("<Bob>")));
    EXPECT_TRUE(shown);
}
