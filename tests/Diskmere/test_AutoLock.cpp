// The server-side lock of documents an office program holds open, through the real volume against the
// local server, driven by the stand-in program "soffice.bin" (OfficeStandIn.cpp): it opens a document,
// makes ".~lock.NAME#" beside it, holds both, then removes the lock file and closes the document.
#include "tests/Diskmere/ExtensionClient.h"
#include "tests/Diskmere/ServerDocuments.h"
#include "tests/Diskmere/ServerFaults.h"
#include "tests/Diskmere/ServiceFixture.h"
#include "tests/Diskmere/VolumeRecords.h"

#include "docserver/Account.h"
#include "docserver/AccountStore.h"
#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "docserver/Fault.h"
#include "docserver/FaultInjector.h"
#include "docserver/LockStore.h"
#include "docserver/RequestLog.h"
#include "platform/RunningApplication.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

using TestSupport::logContains;
using TestSupport::waitUntil;

namespace {

const QString kTeam = QStringLiteral("GroupDocuments.localized/Team");

QString lockFileName(const QString& document)
{
    return QStringLiteral(".~lock.%1#").arg(document);
}

// One run of the office stand-in on a document of the volume.
class Opener {
public:
    Opener(const QString& document, const QString& owner, const QStringList& options = {})
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QCoreApplication::applicationDirPath() + QStringLiteral("/soffice.bin"),
                       QStringList{document, owner} + options);
    }
    ~Opener()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // True once the document is open and the lock file made.
    bool ready() { return waitForLine("ready"); }
    // Removes the lock file and closes the document; true when the stand-in did both.
    bool close()
    {
        process_.write("close\n");
        return waitForLine("closed") && process_.waitForFinished(5000) && process_.exitCode() == 0;
    }
    // For --safe-save runs: sends the next line and waits for the step's answer.
    bool advance(const QByteArray& answer)
    {
        process_.write("next\n");
        return waitForLine(answer);
    }
    // For --quick runs: true when it ended having done every step.
    bool finished() { return process_.waitForFinished(10000) && process_.exitCode() == 0; }

private:
    bool waitForLine(const QByteArray& line)
    {
        return waitUntil(
            [&] {
                process_.waitForReadyRead(50);
                output_ += process_.readAllStandardOutput();
                return output_.contains(line + '\n');
            },
            TestSupport::kHangLimitMs);
    }
    QProcess process_;
    QByteArray output_;
};

} // namespace

class AutoLockTest : public ServiceTest {
protected:
    static void SetUpTestSuite()
    {
        ServiceTest::SetUpTestSuite();
        DocServer& server = docServer();
        alice = *server.accounts().byAccountName(QStringLiteral("alice"));
        other = DirectSeed::addAccount(server, QStringLiteral("bob"), QStringLiteral("bob-password"), QStringLiteral("Bob"));
        // A library whose documents alice sees read-only but may change, and one she may only read.
        DirectSeed::addLibrary(server, QStringLiteral("groupdoc"), QStringLiteral("Shared"),
                               {{alice, 0x541}, {other, 0x540}});
        DirectSeed::addLibrary(server, QStringLiteral("groupdoc"), QStringLiteral("Reading"), {{alice, 0x41}});
    }
    void SetUp() override
    {
        ServiceTest::SetUp();
        docServer().requestLog().clear();
    }
    void TearDown() override
    {
        docServer().faults().clear();
        ServiceTest::TearDown();
    }
    static Document library(const QString& name)
    {
        return *docServer().documents().libraryNamed(QStringLiteral("groupdoc"), name);
    }
    // A document seeded on the server, and the volume started showing its library.
    Document seeded(const QString& libraryName, const QString& name)
    {
        const Document document = DirectSeed::addFile(docServer(), library(libraryName), name, "document " + name.toUtf8());
        EXPECT_TRUE(startShowing(QStringLiteral("GroupDocuments.localized/") + libraryName));
        return document;
    }
    QString inVolume(const QString& relative) const { return mountPoint() + QLatin1Char('/') + relative; }
    QString inTeam(const QString& name) const { return inVolume(kTeam + QLatin1Char('/') + name); }
    static qsizetype requestsOf(const QString& target) { return docServer().requestLog().entriesFor(target).size(); }
    static std::optional<DocumentLock> lockOf(const QString& docid) { return docServer().locks().lockOf(docid); }
    static bool lockedByAlice(const QString& docid)
    {
        const std::optional<DocumentLock> lock = lockOf(docid);
        return lock && lock->userid == alice.userid;
    }
    // Connects as the file manager's extension; the service sends its badge pushes to it once it spoke.
    void speakAsExtension(ExtensionClient& extension)
    {
        ASSERT_TRUE(waitUntil([&] { return extension.connect(); }, 5000));
        ASSERT_TRUE(extension.write(ExtensionClient::message(
            {{QStringLiteral("method"), QStringLiteral("Icon")}, {QStringLiteral("path"), inVolume(kTeam)}})));
        ASSERT_TRUE(extension.next().has_value());
    }
    // Waits for the badge to be pushed for the file (other pushes of it may come first).
    static bool waitForBadge(ExtensionClient& extension, const QString& file, const QString& badge)
    {
        for (int i = 0; i < 20; ++i) {
            const std::optional<QVariantMap> message = extension.next(10000);
            if (!message)
                return false;
            if (message->value(QStringLiteral("path")).toString() == file
                && message->value(QStringLiteral("param")).toString() == badge)
                return true;
        }
        return false;
    }
    static inline Account alice;
    static inline Account other;
};

TEST_F(AutoLockTest, AnOpenDocumentIsLockedShowsLockedAndIsReleasedAfterTheClose)
{
    const Document memo = seeded(QStringLiteral("Team"), QStringLiteral("Memo.odt"));
    ExtensionClient extension;
    speakAsExtension(extension);

    Opener opener(inTeam(QStringLiteral("Memo.odt")), inTeam(lockFileName(QStringLiteral("Memo.odt"))));
    ASSERT_TRUE(opener.ready());
    ASSERT_TRUE(waitUntil([&] { return lockedByAlice(memo.docid); }, 10000));
    EXPECT_TRUE(waitForBadge(extension, inTeam(QStringLiteral("Memo.odt")), QStringLiteral("locked")));
    // The lock file stays a local item: it never reaches the server.
    EXPECT_FALSE(docServer().documents().childNamed(library(QStringLiteral("Team")).docid,
                                                     lockFileName(QStringLiteral("Memo.odt"))));

    ASSERT_TRUE(opener.close());
    ASSERT_TRUE(waitUntil([&] { return !lockOf(memo.docid); }, 10000));
    // The badge of the document's state (read through, so complete here) comes back.
    EXPECT_TRUE(waitForBadge(extension, inTeam(QStringLiteral("Memo.odt")), QStringLiteral("local")));
    EXPECT_EQ(requestsOf(QStringLiteral("autolock.trylock")), 1);
    EXPECT_EQ(requestsOf(QStringLiteral("autolock.unlock")), 1);
    EXPECT_FALSE(logContains(QStringLiteral("lock file")));
}

// A new document has no server id until its first upload ends; the lock waits for it. The upload is held
// at its first step for a while, so that a lock taken too early would show.
TEST_F(AutoLockTest, ANewDocumentIsLockedOnlyOnceItsFirstUploadIsDone)
{
    ASSERT_TRUE(startShowing(kTeam));
    docServer().faults().add(delayFault(QStringLiteral("file.predupload"), 3000));
    Opener opener(inTeam(QStringLiteral("New.odt")), inTeam(lockFileName(QStringLiteral("New.odt"))),
                  {QStringLiteral("--create")});
    ASSERT_TRUE(opener.ready());
    QThread::msleep(1500);
    EXPECT_EQ(requestsOf(QStringLiteral("autolock.trylock")), 0) << "locked before the server had it";

    // The first upload ends: the server has the document, and the lock follows.
    std::optional<Document> uploaded;
    ASSERT_TRUE(waitUntil([&] {
        uploaded = docServer().documents().childNamed(library(QStringLiteral("Team")).docid, QStringLiteral("New.odt"));
        return uploaded.has_value();
    }, 15000));
    ASSERT_TRUE(waitUntil([&] { return lockedByAlice(uploaded->docid); }, 10000));
    EXPECT_EQ(requestsOf(QStringLiteral("autolock.trylock")), 1);
    ASSERT_TRUE(opener.close());
    EXPECT_TRUE(waitUntil([&] { return !lockOf(uploaded->docid); }, 10000));
}

TEST_F(AutoLockTest, TheUnlockOfADocumentStillUploadingWaitsForTheUpload)
{
    const Document plan = seeded(QStringLiteral("Team"), QStringLiteral("Plan.odt"));
    Opener opener(inTeam(QStringLiteral("Plan.odt")), inTeam(lockFileName(QStringLiteral("Plan.odt"))));
    ASSERT_TRUE(opener.ready());
    ASSERT_TRUE(waitUntil([&] { return lockedByAlice(plan.docid); }, 10000));

    // A save of the document: its close hands it to the upload, which starts (state 2) and is held at
    // its first step while the office program closes.
    docServer().faults().add(delayFault(QStringLiteral("file.predupload"), 3000));
    ASSERT_TRUE(TestSupport::writeFile(inTeam(QStringLiteral("Plan.odt")), "saved content"));
    ASSERT_TRUE(waitUntil([&] { return requestsOf(QStringLiteral("file.predupload")) > 0; }, 10000));
    ASSERT_TRUE(opener.close());
    QThread::msleep(1000);
    EXPECT_TRUE(lockedByAlice(plan.docid)) << "released while the upload was running";
    EXPECT_EQ(requestsOf(QStringLiteral("autolock.unlock")), 0);

    // The upload ends with the saved content on the server; then the lock goes.
    EXPECT_TRUE(waitUntil([&] { return !lockOf(plan.docid); }, 15000));
    EXPECT_EQ(requestsOf(QStringLiteral("autolock.unlock")), 1);
    EXPECT_EQ(ServerDocuments::contentOf(docServer(), plan.docid), std::optional<QByteArray>("saved content"));
}

// LibreOffice's safe save: it removes its owner file, writes a temporary file, makes the owner file
// again and renames the temporary file over the document, closing the document around the rename (or
// before the owner file comes back) and opening it again after. A document whose owner file is there is
// locked once it is open again, whatever the order; with the owner file back before the close, the lock
// holds through the whole save. The lock goes after the last close.
TEST_F(AutoLockTest, ASafeSaveLeavesTheOpenDocumentLocked)
{
    struct Case {
        const char* option;
        bool heldThroughout;
    };
    const Case cases[] = {{"--safe-save", true}, {"--safe-save-close-first", false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const QString name = QStringLiteral("Saved%1.odt").arg(n++);
        const Document document = seeded(QStringLiteral("Team"), name);
        Opener opener(inTeam(name), inTeam(lockFileName(name)), {QString::fromLatin1(c.option)});
        ASSERT_TRUE(opener.ready());
        ASSERT_TRUE(waitUntil([&] { return lockedByAlice(document.docid); }, 10000));

        ASSERT_TRUE(opener.advance("swapped"));
        // The saved content reaches the server while the document is closed.
        ASSERT_TRUE(waitUntil([&] {
            return ServerDocuments::contentOf(docServer(), document.docid) == std::optional<QByteArray>("the document as saved\n");
        }, 15000));
        if (c.heldThroughout) {
            QThread::msleep(1500); // the unlock waiting for the upload's end has had its turn
            EXPECT_TRUE(lockedByAlice(document.docid)) << "released during the save";
        }
        ASSERT_TRUE(opener.advance("saved"));
        EXPECT_TRUE(waitUntil([&] { return lockedByAlice(document.docid); }, 10000)) << "open again, and not locked";
        QThread::msleep(1000);
        EXPECT_TRUE(lockedByAlice(document.docid));

        ASSERT_TRUE(opener.close());
        EXPECT_TRUE(waitUntil([&] { return !lockOf(document.docid); }, 15000));
    }
}

TEST_F(AutoLockTest, QuickOpensAndClosesLeaveNoLockOnTheServer)
{
    const Document note = seeded(QStringLiteral("Team"), QStringLiteral("Note.odt"));
    for (int run = 0; run < 25; ++run) {
        Opener opener(inTeam(QStringLiteral("Note.odt")), inTeam(lockFileName(QStringLiteral("Note.odt"))),
                      {QStringLiteral("--quick")});
        ASSERT_TRUE(opener.finished()) << "run " << run;
    }
    // Every lock granted is released again once its work has run.
    ASSERT_TRUE(waitUntil(
        [&] { return requestsOf(QStringLiteral("autolock.trylock")) == requestsOf(QStringLiteral("autolock.unlock")); },
        15000))
        << requestsOf(QStringLiteral("autolock.trylock")) << " locks, " << requestsOf(QStringLiteral("autolock.unlock"))
        << " unlocks";
    QThread::msleep(1000);
    EXPECT_FALSE(lockOf(note.docid).has_value());
    EXPECT_EQ(requestsOf(QStringLiteral("autolock.trylock")), requestsOf(QStringLiteral("autolock.unlock")));
}

TEST_F(AutoLockTest, ADocumentDeletedWhileItsLockWaitsEndsTheWait)
{
    ASSERT_TRUE(startShowing(kTeam));
    // Made and held open without a close: it waits for a first upload that has not started.
    Opener opener(inTeam(QStringLiteral("Draft.odt")), inTeam(lockFileName(QStringLiteral("Draft.odt"))),
                  {QStringLiteral("--create-held")});
    ASSERT_TRUE(opener.ready());
    QThread::msleep(500);
    ASSERT_EQ(::unlink(QFile::encodeName(inTeam(QStringLiteral("Draft.odt"))).constData()), 0);
    EXPECT_TRUE(waitUntil([] { return logContains(QStringLiteral("NOTE: /GroupDocuments.localized/Team/Draft.odt has gone while its lock work waited")); },
                          10000));
    ASSERT_TRUE(opener.close());
    EXPECT_EQ(requestsOf(QStringLiteral("autolock.trylock")), 0);
}

TEST_F(AutoLockTest, ALockHeldByAnotherUserGivesOnlyALogLine)
{
    const struct {
        QString library;
        QString name;
        bool logged; // only documents shown read-only (0x1) and locked (0x2) log the holder
    } cases[] = {
        {QStringLiteral("Shared"), QStringLiteral("Held.odt"), true},
        {QStringLiteral("Team"), QStringLiteral("Taken.odt"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const Document document = DirectSeed::addFile(docServer(), library(c.library), c.name, "held");
        docServer().locks().take(document.docid, other.userid, QStringLiteral("bob-session"));
        const QString folder = QStringLiteral("GroupDocuments.localized/") + c.library;
        if (!diskmere) {
            ASSERT_TRUE(startShowing(folder));
        }
        namesInVolume(folder);
        const qsizetype before = requestsOf(QStringLiteral("autolock.trylock"));
        Opener opener(inVolume(folder + QLatin1Char('/') + c.name),
                      inVolume(folder + QLatin1Char('/') + lockFileName(c.name)), {QStringLiteral("--read-only")});
        ASSERT_TRUE(opener.ready());
        ASSERT_TRUE(waitUntil([&] { return requestsOf(QStringLiteral("autolock.trylock")) == before + 1; }, 10000));
        const QString line = QStringLiteral("file /%1/%2 is locked by Bob").arg(folder, c.name);
        EXPECT_EQ(waitUntil([&] { return logContains(line); }, c.logged ? 5000 : 1000), c.logged);
        ASSERT_TRUE(opener.close());
        QThread::msleep(500);
        EXPECT_EQ(lockOf(document.docid)->userid, other.userid);
        EXPECT_EQ(requestsOf(QStringLiteral("autolock.unlock")), 0);
    }
}

TEST_F(AutoLockTest, NoServerCallForAnOpenerOutsideTheListOrADocumentWithoutTheChangeRight)
{
    const Document letter = seeded(QStringLiteral("Team"), QStringLiteral("Letter.odt"));
    // This test program is no office program: its open handle and lock file lock nothing.
    {
        const int descriptor = ::open(QFile::encodeName(inTeam(QStringLiteral("Letter.odt"))).constData(), O_RDWR);
        ASSERT_GE(descriptor, 0);
        ASSERT_TRUE(TestSupport::writeFile(inTeam(lockFileName(QStringLiteral("Letter.odt"))), "owner"));
        QThread::msleep(1500);
        ASSERT_EQ(::unlink(QFile::encodeName(inTeam(lockFileName(QStringLiteral("Letter.odt")))).constData()), 0);
        ::close(descriptor);
    }
    // An office program on a document it may only read.
    const Document rules = DirectSeed::addFile(docServer(), library(QStringLiteral("Reading")), QStringLiteral("Rules.odt"), "r");
    const QString reading = QStringLiteral("GroupDocuments.localized/Reading");
    namesInVolume(QStringLiteral("GroupDocuments.localized"));
    namesInVolume(reading);
    Opener opener(inVolume(reading + QStringLiteral("/Rules.odt")),
                  inVolume(reading + QLatin1Char('/') + lockFileName(QStringLiteral("Rules.odt"))), {QStringLiteral("--read-only")});
    ASSERT_TRUE(opener.ready());
    QThread::msleep(1500);
    ASSERT_TRUE(opener.close());
    QThread::msleep(500);
    EXPECT_EQ(requestsOf(QStringLiteral("autolock.trylock")), 0);
    EXPECT_FALSE(lockOf(letter.docid).has_value());
    EXPECT_FALSE(lockOf(rules.docid).has_value());
}

TEST_F(AutoLockTest, ADocumentHeldOpenAtQuitKeepsItsCacheFileAndItsLock)
{
    const Document kept = seeded(QStringLiteral("Team"), QStringLiteral("Kept.odt"));
    DirectSeed::addFile(docServer(), library(QStringLiteral("Team")), QStringLiteral("Read.odt"), "read through");
    namesInVolume(kTeam);
    ASSERT_EQ(TestSupport::readFile(inTeam(QStringLiteral("Read.odt"))), QByteArray("read through"));
    Opener opener(inTeam(QStringLiteral("Kept.odt")), inTeam(lockFileName(QStringLiteral("Kept.odt"))));
    ASSERT_TRUE(opener.ready());
    ASSERT_TRUE(waitUntil([&] { return lockedByAlice(kept.docid); }, 10000));
    QThread::msleep(500); // the lock work marks the document as held open right after the grant
    const QStringList cacheFiles = VolumeRecords::query(
        QStringLiteral("SELECT backupPath FROM DVItem WHERE name IN ('Kept.odt', 'Read.odt') ORDER BY name"));
    ASSERT_EQ(cacheFiles.size(), 2);
    ASSERT_TRUE(QFile::exists(cacheFiles[0]) && QFile::exists(cacheFiles[1]));

    ASSERT_TRUE(RunningApplication::terminate(QStringLiteral("com.valcrest.Diskmere")));
    EXPECT_EQ(waitForExit(), 0);
    // The clean-up at quit spares the document an office program holds; the server keeps its lock.
    EXPECT_TRUE(QFile::exists(cacheFiles[0]));
    EXPECT_FALSE(QFile::exists(cacheFiles[1]));
    EXPECT_TRUE(lockedByAlice(kept.docid));
}

TEST_F(AutoLockTest, ASessionEndingCodeOnALockEndsTheServiceThroughItsQuitPath)
{
    seeded(QStringLiteral("Team"), QStringLiteral("Ending.odt"));
    Fault fault;
    fault.target = QStringLiteral("autolock.trylock");
    fault.kind = Fault::Kind::Error;
    fault.errcode = 401001;
    fault.errmsg = QStringLiteral("token invalid");
    docServer().faults().add(fault);
    Opener opener(inTeam(QStringLiteral("Ending.odt")), inTeam(lockFileName(QStringLiteral("Ending.odt"))));
    // The owner file's creation asks for the lock; the service may end before the stand-in has written
    // the file and said "ready", so the test waits for the request, not for the stand-in.
    ASSERT_TRUE(waitUntil([] { return requestsOf(QStringLiteral("autolock.trylock")) > 0; }));
    EXPECT_EQ(waitForExit(), 0);
    EXPECT_FALSE(somethingMounted());
    EXPECT_TRUE(logContains(QStringLiteral("lock file /GroupDocuments.localized/Team/Ending.odt error:")));
    EXPECT_TRUE(logContains(QStringLiteral("WillUnmount")));
    EXPECT_TRUE(logContains(QStringLiteral("NOTE:asked to quit")));
}
