// The volume while the server has stopped answering altogether (it accepts connections and answers
// nothing, as a stopped process does): what the item store and the cache hold is answered at once, the
// calls that need the server wait for it, a read that needs the network fails in bounded time, and the
// volume works again once the server answers.
#include "tests/Diskmere/ServiceFixture.h"

#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "docserver/ObjectStorage.h"
#include "docserver/ServerContext.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <memory>
#include <vector>

using TestSupport::sampleBytes;
using TestSupport::waitUntil;

namespace {

const QString kLibrary = QStringLiteral("GroupDocuments.localized/Team");
// A call the store or the cache answers: a generous bound for a loaded machine, far below the server's
// time-outs.
constexpr qint64 kPromptMs = 1000;
// A read that needs the stalled server must fail within this.
constexpr qint64 kBoundedFailureMs = 60000;

struct Started {
    const char* what;
    std::unique_ptr<QProcess> process;
    QElapsedTimer clock;
};

std::unique_ptr<QProcess> start(const QString& program, const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    process->start(program, arguments);
    EXPECT_TRUE(process->waitForStarted());
    return process;
}

} // namespace

class ServerStallTest : public ServiceTest {
protected:
    void TearDown() override
    {
        docServer().context().setStalled(false);
        ServiceTest::TearDown();
    }
    static QString volumeFile(const QString& relative)
    {
        return mountPoint() + QLatin1Char('/') + kLibrary + QLatin1Char('/') + relative;
    }
    static Document team()
    {
        return docServer().documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team")).value_or(Document());
    }
    // Runs the program to its end (bounded generously); its exit code (-1 when it did not end), the time
    // it took and its output.
    static int run(const QString& program, const QStringList& arguments, qint64* elapsedMs = nullptr,
                   QByteArray* output = nullptr)
    {
        QElapsedTimer clock;
        clock.start();
        QProcess process;
        process.start(program, arguments);
        const bool finished = process.waitForFinished(120000);
        if (elapsedMs)
            *elapsedMs = clock.elapsed();
        if (!finished) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        if (output)
            *output = process.readAllStandardOutput();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

TEST_F(ServerStallTest, AStoppedServerHoldsUpOnlyTheCallsThatNeedIt)
{
    DocServer& server = docServer();
    const QByteArray cold = sampleBytes(1024 * 1024 + 17, 21);
    const QByteArray cached = sampleBytes(7000, 22);
    DirectSeed::addFile(server, team(), QStringLiteral("cold.bin"), cold);
    DirectSeed::addFile(server, team(), QStringLiteral("cached.bin"), cached);
    DirectSeed::addFile(server, team(), QStringLiteral("listed.txt"), "listed\n");
    ASSERT_TRUE(startShowing(kLibrary + QStringLiteral("/listed.txt")));
    QByteArray output;
    ASSERT_EQ(run(QStringLiteral("cat"), {volumeFile(QStringLiteral("cached.bin"))}, nullptr, &output), 0);
    ASSERT_EQ(output, cached);

    server.context().setStalled(true);
    std::vector<Started> waiting;
    const auto startWaiting = [&](const char* what, const QString& program, const QStringList& arguments) {
        Started started{what, nullptr, {}};
        started.clock.start();
        started.process = start(program, arguments);
        waiting.push_back(std::move(started));
    };
    for (int i = 0; i < 3; ++i)
        startWaiting("stat of a missing name", QStringLiteral("stat"), {volumeFile(QStringLiteral("missing-%1").arg(i))});
    startWaiting("listing", QStringLiteral("ls"), {mountPoint() + QLatin1Char('/') + kLibrary});
    startWaiting("open of a new file", QStringLiteral("touch"), {volumeFile(QStringLiteral("made-meanwhile.txt"))});
    startWaiting("cold read", QStringLiteral("cat"), {volumeFile(QStringLiteral("cold.bin"))});
    // A file saved meanwhile: its upload waits for the server, and goes once the server answers.
    startWaiting("save", QStringLiteral("cp"), {volumeFile(QStringLiteral("cached.bin")), volumeFile(QStringLiteral("saved.bin"))});
    // The waiting calls have reached the server, which holds them.
    ASSERT_TRUE(waitUntil([&] { return server.context().stalledWaiters() >= 2; }, 30000))
        << server.context().stalledWaiters() << " requests held";
    QThread::msleep(1100); // the kernel's attributes of the listed files have run out

    struct Prompt {
        const char* what;
        QString program;
        QString file;
        QByteArray expected;
    };
    const Prompt prompts[] = {
        {"stat of a listed file", QStringLiteral("stat"), volumeFile(QStringLiteral("listed.txt")), {}},
        {"stat of the file being read", QStringLiteral("stat"), volumeFile(QStringLiteral("cold.bin")), {}},
        {"read of a cached file", QStringLiteral("cat"), volumeFile(QStringLiteral("cached.bin")), cached},
    };
    for (const Prompt& prompt : prompts) {
        SCOPED_TRACE(prompt.what);
        qint64 elapsed = 0;
        QByteArray answer;
        EXPECT_EQ(run(prompt.program, {prompt.file}, &elapsed, &answer), 0);
        EXPECT_LT(elapsed, kPromptMs);
        if (!prompt.expected.isEmpty()) {
            EXPECT_EQ(answer, prompt.expected);
        }
    }
    const Started& coldRead = waiting[waiting.size() - 2];
    EXPECT_EQ(coldRead.process->state(), QProcess::Running) << "the cold read did not wait for the server";

    // The cold read fails in bounded time, however long the server stays silent.
    ASSERT_TRUE(coldRead.process->waitForFinished(int(kBoundedFailureMs) + 30000));
    EXPECT_LT(coldRead.clock.elapsed(), kBoundedFailureMs);
    EXPECT_NE(coldRead.process->exitCode(), 0);
    EXPECT_TRUE(coldRead.process->readAllStandardError().contains("Input/output error"));

    server.context().setStalled(false);
    for (Started& call : waiting) {
        SCOPED_TRACE(call.what);
        EXPECT_TRUE(call.process->state() == QProcess::NotRunning || call.process->waitForFinished(120000));
    }
    // The volume works again: the file is read whole, a missing name is missing at once, and the file
    // made meanwhile is there.
    ASSERT_EQ(run(QStringLiteral("cat"), {volumeFile(QStringLiteral("cold.bin"))}, nullptr, &output), 0);
    EXPECT_TRUE(output == cold);
    qint64 elapsed = 0;
    EXPECT_NE(run(QStringLiteral("stat"), {volumeFile(QStringLiteral("missing-0"))}, &elapsed), 0);
    EXPECT_EQ(run(QStringLiteral("ls"), {mountPoint() + QLatin1Char('/') + kLibrary}, nullptr, &output), 0);
    EXPECT_TRUE(output.contains("made-meanwhile.txt")) << output.toStdString();
    // The upload held up by the stall reaches the server at its next try.
    std::optional<Document> saved;
    EXPECT_TRUE(waitUntil([&] {
        saved = docServer().documents().childNamed(team().docid, QStringLiteral("saved.bin"));
        return saved && TestSupport::readFile(docServer().objects().pathOf(saved->object)) == cached;
    }, 150000));
}
