// The service killed (SIGKILL) in the middle of a large upload, then started again: the upload finishes
// from where the store says it was, and the server ends up with one document holding exactly the file,
// nothing lost and nothing sent twice.
#include "tests/Diskmere/VolumeUploadFixture.h"

#include "docserver/FaultInjector.h"
#include "platform/RunningApplication.h"
#include "tests/Diskmere/VolumeRecords.h"

#include <csignal>

using TestSupport::waitUntil;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kLargeFile = 64 * kMiB;
// 64 MiB in parts of 4 MiB: 16 full parts and an empty last one.
constexpr int kParts = 17;

int countOf(const QStringList& names, const QString& name) { return int(names.count(name)); }

} // namespace

class UploadCrashTest : public VolumeUploadTest {
protected:
    // A large file of its own for each case (the server would take known bytes by digest), with the
    // server's log emptied so that what it holds next is this case's.
    void prepare(quint32 seed)
    {
        bytes = TestSupport::sampleBytes(kLargeFile, seed);
        docServer().requestLog().clear();
    }
    void killDiskmere()
    {
        ::kill(pid_t(diskmere->processId()), SIGKILL);
        ASSERT_TRUE(diskmere->waitForFinished(10000));
        ASSERT_TRUE(waitUntil([] { return !somethingMounted(); }, TestSupport::kHangLimitMs));
    }
    // Starts the service again with the server's log emptied, so what follows is the restart's alone.
    void restart()
    {
        docServer().faults().clear();
        docServer().requestLog().clear();
        startDiskmere();
        ASSERT_TRUE(waitUntil([] { return volumeAnswers(); }, TestSupport::kHangLimitMs));
    }
    // The upload ended once, with the file's bytes, in one document.
    void expectOneDocumentHoldingTheFile(const QString& name)
    {
        EXPECT_TRUE(waitForServerContent(name, bytes, 120000));
        EXPECT_TRUE(waitForDone(name));
        EXPECT_EQ(countOf(docServer().documents().childNames(team().docid), name), 1);
        EXPECT_EQ(serverDocument(name).value_or(Document()).size, kLargeFile);
    }
    QByteArray bytes;
};

TEST_F(UploadCrashTest, AKillAfterPartFiveResumesWithTheSameUploadId)
{
    const QString name = QStringLiteral("killed-mid-upload.bin");
    prepare(1);
    ASSERT_TRUE(startShowing(library()));
    slowPartsBy(1000);
    ASSERT_TRUE(writeThroughVolume(name, bytes));
    // Part 6 has reached the server: part 5 was answered and recorded.
    ASSERT_TRUE(waitUntil([] { return partsPut().contains(6); }, 60000));
    killDiskmere();
    const QStringList idsBefore = bodyValues(QStringLiteral("file.osuploadpart"), QStringLiteral("uploadid"));
    ASSERT_GE(idsBefore.size(), 6);
    ASSERT_EQ(idsBefore.count(idsBefore.first()), idsBefore.size());

    // The last part the store holds as answered: part 5, or part 6 when its answer beat the kill.
    const int recorded = VolumeRecords::query(QStringLiteral("SELECT uploadPartIndex FROM DVFileUpload WHERE docName = '%1'").arg(name))
                             .value(0)
                             .toInt();
    ASSERT_GE(recorded, 5);

    restart();
    expectOneDocumentHoldingTheFile(name);
    EXPECT_TRUE(requests(QStringLiteral("file.osinitmultiupload")).isEmpty());
    const QStringList idsAfter = bodyValues(QStringLiteral("file.osuploadpart"), QStringLiteral("uploadid"));
    EXPECT_EQ(idsAfter.count(idsBefore.first()), idsAfter.size());
    QStringList expectedParts;
    for (int n = recorded + 1; n <= kParts; ++n)
        expectedParts << QString::number(n);
    EXPECT_EQ(bodyValues(QStringLiteral("file.osuploadpart"), QStringLiteral("parts")), expectedParts);
    EXPECT_EQ(requests(QStringLiteral("file.osendupload")).size(), 1);
}

TEST_F(UploadCrashTest, AKillRightAfterTheCloseLosesNothing)
{
    const QString name = QStringLiteral("killed-after-close.bin");
    prepare(2);
    ASSERT_TRUE(startShowing(library()));
    ASSERT_TRUE(writeThroughVolume(name, bytes));
    killDiskmere();
    EXPECT_TRUE(requests(QStringLiteral("file.osendupload")).isEmpty());

    restart();
    expectOneDocumentHoldingTheFile(name);
    EXPECT_LE(requests(QStringLiteral("file.osinitmultiupload")).size(), 1);
    EXPECT_EQ(requests(QStringLiteral("file.osendupload")).size(), 1);
}

// The parts are joined in object storage, then the service dies while "osendupload" is on its way. When
// the server never ended the upload, the restart only ends it (a second completion would be refused: the
// joined parts are gone); when the server ended it while the service was down, the restart's digest test
// finds the content and records it without sending a byte again.
TEST_F(UploadCrashTest, AKillBeforeTheEndOfTheUploadEndsItOnce)
{
    struct Case {
        const char* what;
        Fault::Kind kind;
        const char* name;
        quint32 seed;
        bool endedByTheRestart; // else by a digest match, as a new revision of the same bytes
    };
    const Case cases[] = {
        {"the end never reached the server", Fault::Kind::Drop, "killed-before-end.bin", 3, true},
        {"the server ended the upload meanwhile", Fault::Kind::Delay, "killed-during-end.bin", 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QString::fromLatin1(c.name);
        prepare(c.seed);
        ASSERT_TRUE(startShowing(library()));
        Fault hold;
        hold.target = QStringLiteral("file.osendupload");
        hold.kind = c.kind;
        hold.delayMs = 3000;
        docServer().faults().add(hold);
        ASSERT_TRUE(writeThroughVolume(name, bytes));
        ASSERT_TRUE(waitUntil([] { return !requests(QStringLiteral("file.osendupload")).isEmpty(); }, 60000));
        EXPECT_FALSE(requests(QStringLiteral("object")).isEmpty());
        const QString rev = bodyValues(QStringLiteral("file.osendupload"), QStringLiteral("rev")).value(0);
        killDiskmere();
        // The held request runs out before the restart: dropped, or answered to nobody.
        waitUntil([] { return false; }, 3500);

        restart();
        expectOneDocumentHoldingTheFile(name);
        EXPECT_TRUE(requests(QStringLiteral("file.osinitmultiupload")).isEmpty());
        EXPECT_TRUE(requests(QStringLiteral("file.oscompleteupload")).isEmpty());
        EXPECT_TRUE(requests(QStringLiteral("object")).isEmpty());
        if (c.endedByTheRestart) {
            EXPECT_EQ(serverDocument(name).value_or(Document()).rev, rev);
            EXPECT_EQ(bodyValues(QStringLiteral("file.osendupload"), QStringLiteral("rev")), QStringList{rev});
        } else {
            EXPECT_EQ(requests(QStringLiteral("file.dupload")).size(), 1);
        }
        ASSERT_TRUE(RunningApplication::terminate(QStringLiteral("com.valcrest.Diskmere")));
        EXPECT_EQ(waitForExit(), 0);
    }
}
