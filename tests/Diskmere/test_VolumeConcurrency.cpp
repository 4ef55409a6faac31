// The volume while the network is slow, and the kernel's cache of names and attributes: a read that
// waits for a stalled download holds up no other call, and what the volume or a listing changed is seen
// by the very next stat and ls, not a second later.
#include "tests/Diskmere/ServiceFixture.h"
#include "tests/Diskmere/VolumeRecords.h"

#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "docserver/Fault.h"
#include "docserver/FaultInjector.h"
#include "docserver/RequestLog.h"
#include "docserver/ServerContext.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <sys/stat.h>


using TestSupport::sampleBytes;

namespace {

const QString kLibrary = QStringLiteral("GroupDocuments.localized/Team");
// How long a call may take while another waits for the network. The stall lasts far longer (a call it
// held would take the rest of it) and is let go as soon as the calls are checked; it stays under the
// client's time-out for a transfer that receives nothing.
constexpr qint64 kPromptMs = 10000;
constexpr int kStallMs = 25000;

struct Timed {
    int exitCode = -1;
    qint64 elapsedMs = 0;
    QByteArray output;
};

// Runs the program, waiting no longer than a stalled call would make it wait.
Timed runTimed(const QString& program, const QStringList& arguments)
{
    Timed timed;
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.start(program, arguments);
    const bool finished = process.waitForFinished(kStallMs + 20000);
    timed.elapsedMs = clock.elapsed();
    if (!finished) {
        process.kill();
        process.waitForFinished();
        return timed;
    }
    timed.output = process.readAllStandardOutput();
    timed.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return timed;
}

} // namespace

class VolumeConcurrencyTest : public ServiceTest {
protected:
    static QString volumeFile(const QString& relative)
    {
        return mountPoint() + QLatin1Char('/') + kLibrary + QLatin1Char('/') + relative;
    }

    Document team() const
    {
        const std::optional<Document> found =
            docServer().documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
        EXPECT_TRUE(found.has_value());
        return found.value_or(Document());
    }
};

TEST_F(VolumeConcurrencyTest, AStalledDownloadHoldsUpNoOtherCall)
{
    DocServer& server = docServer();
    const QByteArray large = sampleBytes(3 * 1024 * 1024 + 4321, 11);
    const QByteArray small = sampleBytes(5000, 12);
    const Document largeDocument = DirectSeed::addFile(server, team(), QStringLiteral("large.bin"), large);
    DirectSeed::addFile(server, team(), QStringLiteral("small.bin"), small);
    DirectSeed::addFile(server, team(), QStringLiteral("listed.txt"), "listed\n");
    ASSERT_TRUE(startShowing(kLibrary + QStringLiteral("/large.bin")));

    // The small file is read once, so it is cached before the downloads stall.
    Timed first = runTimed(QStringLiteral("cat"), {volumeFile(QStringLiteral("small.bin"))});
    ASSERT_EQ(first.exitCode, 0);
    ASSERT_EQ(first.output, small);

    Fault stall;
    stall.target = QStringLiteral("object");
    stall.kind = Fault::Kind::Delay;
    stall.delayMs = kStallMs;
    stall.times = 0;
    server.faults().add(stall);

    TestSupport::ScratchFolder scratch;
    const QString copy = scratch.path() + QStringLiteral("/large.copy");
    QProcess coldRead;
    coldRead.start(QStringLiteral("cp"), {volumeFile(QStringLiteral("large.bin")), copy});
    ASSERT_TRUE(coldRead.waitForStarted(TestSupport::kHangLimitMs));
    // The copy waits for the stalled object store once the server has its request.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        for (const LoggedRequest& request : server.requestLog().entriesFor(QStringLiteral("object")))
            if (request.docid == largeDocument.docid)
                return true;
        return false;
    }));

    struct Call {
        const char* what;
        QString program;
        QStringList arguments;
    };
    const Call calls[] = {
        {"ls -l of the folder", QStringLiteral("ls"), {QStringLiteral("-l"), mountPoint() + QLatin1Char('/') + kLibrary}},
        {"stat of a listed file", QStringLiteral("stat"), {volumeFile(QStringLiteral("listed.txt"))}},
        {"stat of the file being read", QStringLiteral("stat"), {volumeFile(QStringLiteral("large.bin"))}},
        {"read of a cached file", QStringLiteral("cat"), {volumeFile(QStringLiteral("small.bin"))}},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.what);
        const Timed timed = runTimed(call.program, call.arguments);
        EXPECT_EQ(timed.exitCode, 0);
        EXPECT_LT(timed.elapsedMs, kPromptMs);
        if (call.program == QStringLiteral("cat")) {
            EXPECT_EQ(timed.output, small);
        }
    }
    EXPECT_EQ(coldRead.state(), QProcess::Running) << "the copy did not wait for the stalled download";

    // Once the object store answers again, the copy completes with the server's bytes.
    server.faults().clear();
    server.context().releasePauses();
    ASSERT_TRUE(coldRead.waitForFinished(kStallMs + 60000));
    EXPECT_EQ(coldRead.exitCode(), 0);
    QFile copied(copy);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copied.readAll() == large);
}

TEST_F(VolumeConcurrencyTest, ChangesShowAtTheNextStatAndListing)
{
    DocServer& server = docServer();
    DirectSeed::addFile(server, team(), QStringLiteral("cut.bin"), sampleBytes(200000, 21));
    DirectSeed::addFile(server, team(), QStringLiteral("modes.txt"), "modes\n");
    const Document removed = DirectSeed::addFile(server, team(), QStringLiteral("removed.txt"), "removed\n");
    const Document renamed = DirectSeed::addFile(server, team(), QStringLiteral("before.txt"), "before\n");
    ASSERT_TRUE(startShowing(kLibrary + QStringLiteral("/cut.bin")));

    // Every name is looked up (and so kept by the kernel) before it changes.
    const QStringList names = {QStringLiteral("cut.bin"), QStringLiteral("modes.txt"), QStringLiteral("removed.txt"),
                               QStringLiteral("before.txt")};
    for (const QString& name : names) {
        struct stat st = {};
        ASSERT_EQ(::stat(QFile::encodeName(volumeFile(name)).constData(), &st), 0) << name.toStdString();
    }

    // Changes a listing brings: a file the server removed, one it renamed. First, while no upload runs:
    // a listing asked for before an upload ended keeps the files it does not name (it may predate it).
    server.documents().removeTree(removed.docid);
    server.documents().rename(renamed.docid, QStringLiteral("after.txt"));
    const QStringList listed = namesInVolume(kLibrary);
    EXPECT_FALSE(listed.contains(QStringLiteral("removed.txt")));
    EXPECT_TRUE(listed.contains(QStringLiteral("after.txt")));
    EXPECT_FALSE(listed.contains(QStringLiteral("before.txt")));
    struct stat gone = {};
    EXPECT_NE(::stat(QFile::encodeName(volumeFile(QStringLiteral("removed.txt"))).constData(), &gone), 0);
    EXPECT_NE(::stat(QFile::encodeName(volumeFile(QStringLiteral("before.txt"))).constData(), &gone), 0);
    EXPECT_EQ(QFileInfo(volumeFile(QStringLiteral("after.txt"))).size(), 7);

    // Changes made through the volume.
    ASSERT_EQ(::truncate(QFile::encodeName(volumeFile(QStringLiteral("cut.bin"))).constData(), 1000), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(volumeFile(QStringLiteral("modes.txt"))).constData(), 0600), 0);
    EXPECT_EQ(QFileInfo(volumeFile(QStringLiteral("cut.bin"))).size(), 1000);
    struct stat modes = {};
    ASSERT_EQ(::stat(QFile::encodeName(volumeFile(QStringLiteral("modes.txt"))).constData(), &modes), 0);
    EXPECT_EQ(modes.st_mode & 0777, 0600u);
}
