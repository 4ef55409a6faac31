// The coordinator's throttled alerts, in this process with a presenter of the test's own that answers as
// the user would: which alerts show, how a tick in the box silences one code and action until the sweep
// finds it old enough, the authentication alert's share of the records, many threads at once, and the
// block download's alert that reaches the coordinator through the alert sink.
#include "tests/Diskmere/AlertRecorder.h"
#include "tests/Diskmere/InProcessFixture.h"

#include "cache/DVFileCacheManager.h"
#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "docserver/Fault.h"
#include "docserver/FaultInjector.h"

#include <atomic>
#include <fcntl.h>
#include <thread>
#include <vector>

using TestSupport::logContains;

namespace {

const QString kUpload = QStringLiteral("DVUpload");

DVError serverError(qint64 code, const QString& text)
{
    return DVError(QStringLiteral("com.valcrest"), code, text);
}

} // namespace

// Puts the coordinator's alert clock under the test's control, so minutes pass by assigning to
// `now` and no test waits for real time. An alert is asked for through `upload`, waited for with
// `textsUpToMarker`, and then looked up with `record`.
class AlertsTest : public InProcessTest {
protected:
    void SetUp() override
    {
        InProcessTest::SetUp();
        if (coordinator)
            coordinator->setAlertClock([this] { return now.load(); });
    }
    void TearDown() override
    {
        // The installed clock captures this fixture, so it is replaced before the fixture goes
        // away, and before the base class tears down what it set up.
        if (coordinator)
            coordinator->setAlertClock({});
        InProcessTest::TearDown();
    }

    void upload(bool box, qint64 code, const QString& text)
    {
        coordinator->showDVAlertWithShowsSuppressionButton(box, kUpload, serverError(code, text));
    }
    // Alerts show in the order asked for: once this one has shown, every earlier call has had its say.
    QStringList textsUpToMarker()
    {
        // The count is static so that each marker text is new in this process and waiting for it
        // cannot match an earlier one.
        static int count = 0;
        const QString marker = QStringLiteral("marker %1").arg(++count);
        // The marker is asked for without the box and under its own code and action, so a tick
        // given in a test does not silence it and it leaves the kUpload records alone.
        coordinator->showDVAlertWithShowsSuppressionButton(false, QStringLiteral("DVCreate"), serverError(1, marker));
        EXPECT_TRUE(alerts.waitForText(marker));
        QStringList texts = alerts.takeTexts();
        EXPECT_EQ(texts.value(texts.size() - 1), marker);
        texts.removeLast();
        return texts;
    }
    QVariantMap record(qint64 code, const QString& action) const
    {
        // The records nest by code, written as a decimal string, and then by action. A missing
        // level yields an empty map, so `isEmpty()` on the result means that nothing was recorded
        // for the pair.
        return coordinator->dicErrorAlert().value(QString::number(code)).toMap().value(action).toMap();
    }

    AlertRecorder alerts;
    std::atomic<double> now{1.8e9}; // read by the sweep's thread too
};

TEST_F(AlertsTest, ATickSilencesTheCodeAndActionUntilASweepFindsItOld)
{
    upload(true, 403101, QStringLiteral("first"));
    upload(true, 403101, QStringLiteral("second"));
    EXPECT_EQ(textsUpToMarker(), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_TRUE(alerts.shown.first().box);

    // The tick is switched back only after textsUpToMarker returns, so the alert in between has
    // certainly been answered with the box ticked.
    alerts.tick = true;
    const double tickedAt = now.load();
    upload(true, 403101, QStringLiteral("ticked"));
    EXPECT_EQ(textsUpToMarker(), QStringList{QStringLiteral("ticked")});
    alerts.tick = false;
    EXPECT_TRUE(record(403101, kUpload).value(QStringLiteral("errCodeFlag")).toBool());

    // Ten seconds on, the first call repeats the ticked code and action and stays silent. The next
    // three differ from it in one point each, the code, the action or the box, and all of them
    // show.
    now = tickedAt + 10;
    upload(true, 403101, QStringLiteral("silenced"));
    upload(true, 403102, QStringLiteral("another code"));
    coordinator->showDVAlertWithShowsSuppressionButton(true, QStringLiteral("DVRename"), serverError(403101, QStringLiteral("another action")));
    upload(false, 403101, QStringLiteral("without the box"));
    EXPECT_EQ(textsUpToMarker(), (QStringList{QStringLiteral("another code"), QStringLiteral("another action"),
                                              QStringLiteral("without the box")}));

    // A sweep 290 s after the tick leaves it; the next one, 60 s later, lifts it.
    now = tickedAt + 290;
    coordinator->resetAlertErrCodeFlag();
    // The age is measured from the tick: 290 s is still under the five minutes, so the answer is
    // no and the sweep before it has lifted nothing.
    EXPECT_FALSE(coordinator->alertTimeIntervalFiveMinutesAgoWithErrcode(QStringLiteral("403101"), kUpload));
    upload(true, 403101, QStringLiteral("after 290 s"));
    EXPECT_EQ(textsUpToMarker(), QStringList());
    now = tickedAt + 350;
    // Asked before the sweep and the next alert, because closing that alert writes a new time into
    // the record.
    EXPECT_TRUE(coordinator->alertTimeIntervalFiveMinutesAgoWithErrcode(QStringLiteral("403101"), kUpload));
    coordinator->resetAlertErrCodeFlag();
    upload(true, 403101, QStringLiteral("after 350 s"));
    EXPECT_EQ(textsUpToMarker(), QStringList{QStringLiteral("after 350 s")});

    // The record stays, written when that last alert closed.
    const QVariantMap last = record(403101, kUpload);
    EXPECT_FALSE(last.value(QStringLiteral("errCodeFlag")).toBool());
    // Exact comparison is fine here: a double holds whole seconds of this size without rounding.
    EXPECT_EQ(last.value(QStringLiteral("timeInterval")).toDouble(), tickedAt + 350);
    EXPECT_FALSE(record(403101, QStringLiteral("DVRename")).isEmpty());
}

// A flood of one failure is one alert: a call whose alert is the same (code, action, text) as one still
// waiting or up shows nothing, with or without the box; once that alert has closed, the next one shows.
TEST_F(AlertsTest, TheSameAlertWaitingOrUpShowsOnce)
{
    for (int i = 0; i < 50; ++i) {
        upload(true, 403101, QStringLiteral("flood with the box"));
        upload(false, 403102, QStringLiteral("flood without the box"));
    }
    coordinator->showDVAlertWithShowsSuppressionButton(false, QStringLiteral("DVRename"),
                                                       serverError(403102, QStringLiteral("flood without the box")));
    upload(false, 403102, QStringLiteral("another text"));
    EXPECT_EQ(textsUpToMarker(), (QStringList{QStringLiteral("flood with the box"), QStringLiteral("flood without the box"),
                                              QStringLiteral("flood without the box"), QStringLiteral("another text")}));

    upload(true, 403101, QStringLiteral("flood with the box"));
    upload(false, 403102, QStringLiteral("flood without the box"));
    EXPECT_EQ(textsUpToMarker(), (QStringList{QStringLiteral("flood with the box"), QStringLiteral("flood without the box")}));
}

TEST_F(AlertsTest, AnErrorWithoutCodeIsRecordedAsZero)
{
    alerts.tick = true;
    coordinator->showDVAlertWithShowsSuppressionButton(true, kUpload, DVError());
    // Called only to wait until the alert has been answered; the texts it returns do not matter
    // here.
    textsUpToMarker();
    EXPECT_TRUE(record(0, kUpload).value(QStringLiteral("errCodeFlag")).toBool());
}

TEST_F(AlertsTest, TheAuthenticationAlertSharesTheRecordsAndKeepsItsLinkOutOfTheLog)
{
    const QUrl page(QStringLiteral("https://127.0.0.1/#/auth?userid=u-17&tokenid=secret-token-4711&lang=en-us"));
    alerts.tick = true;
    coordinator->showAuthenticateAlertWithShowsSuppressionButton(true, kUpload, page, serverError(403201, QStringLiteral("authenticate first")));
    EXPECT_EQ(textsUpToMarker(), QStringList{QStringLiteral("authenticate first")});
    // The marker is the last alert shown, so the one before it is at size - 2. The reference
    // points into the recorder's list, so it is used up before further alerts are asked for.
    const AlertRecorder::Shown& shown = alerts.shown[alerts.shown.size() - 2];
    EXPECT_EQ(shown.link, page);
    EXPECT_TRUE(shown.box);
    alerts.tick = false;

    // Either alert's tick holds for both.
    upload(true, 403201, QStringLiteral("standard, silenced"));
    coordinator->showAuthenticateAlertWithShowsSuppressionButton(true, kUpload, page, serverError(403201, QStringLiteral("again, silenced")));
    coordinator->showAuthenticateAlertWithShowsSuppressionButton(false, QStringLiteral("DVCreate"), page,
                                                                serverError(403201, QStringLiteral("without the box")));
    EXPECT_EQ(textsUpToMarker(), QStringList{QStringLiteral("without the box")});
    // Read at the end, so the log lines of both the shown and the silenced calls are covered.
    for (const QString& line : TestSupport::logLines())
        EXPECT_FALSE(line.contains(QStringLiteral("secret-token-4711"))) << line.toStdString();
}

TEST_F(AlertsTest, ManyThreadsAtOnceLoseNoRecord)
{
    constexpr int kThreads = 12;
    constexpr int kCodesEach = 20;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kCodesEach; ++i) {
                // Every call gets a code of its own, as i stays below 100: thread 3 at i = 7 uses
                // 600307. A lost record therefore cannot be hidden by another thread writing the
                // same one.
                upload(true, 600000 + t * 100 + i, QStringLiteral("many"));
                // Each thread sweeps at i = 0, 5, 10 and 15, so 48 sweeps run among the 240 alerts
                // and compete with them for the records.
                if (i % 5 == 0)
                    coordinator->resetAlertErrCodeFlag();
            }
        });
    }
    // All threads must have ended before the marker is asked for; otherwise alerts requested after
    // it would be missing from the count.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(textsUpToMarker().count(QStringLiteral("many")), kThreads * kCodesEach);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kCodesEach; ++i)
            EXPECT_FALSE(record(600000 + t * 100 + i, kUpload).isEmpty()) << t << " " << i;
    }
}

TEST_F(AlertsTest, AFailedBlockReadAlertsThroughTheCoordinator)
{
    // The cast matters for the comparison: the sink is held as the base type, whose address may
    // differ from that of the whole coordinator object.
    EXPECT_EQ(DVAlertSink::current().get(), static_cast<DVAlertSink*>(coordinator));
    DocServer& server = docServer();
    const std::optional<Document> team = server.documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
    ASSERT_TRUE(team.has_value());
    DirectSeed::addFile(server, *team, QStringLiteral("unreadable.bin"), QByteArray(70000, 'x'));
    listFolders({QStringLiteral("/"), QStringLiteral("/GroupDocuments.localized"), QStringLiteral("/GroupDocuments.localized/Team")});
    const QString path = QStringLiteral("/GroupDocuments.localized/Team/unreadable.bin");
    FileSystemUserData handle;
    FileSystemError error;
    // The file is opened before the fault is added, so the open succeeds and only the download of
    // its content fails.
    ASSERT_TRUE(client->openFileAtPath(path, O_RDONLY, &handle, &error));

    Fault fault;
    fault.target = QStringLiteral("file.osdownload");
    fault.errcode = 500321;
    fault.errmsg = QStringLiteral("the storage is away");
    // Every request, as the read-ahead queued beside the read may ask first.
    fault.times = 0;
    server.faults().add(fault);
    char buffer[4096];
    EXPECT_EQ(client->readFileAtPath(path, handle, buffer, sizeof buffer, 0, &error), -1);
    client->releaseFileAtPath(path, handle);
    // Read-aheads still running must meet the fault as well, so they are waited for before it is
    // cleared and before the alerts are counted.
    DVFileCacheManager::sharedInstance().waitForReadAheads(10000);
    server.faults().clear();

    const QStringList texts = textsUpToMarker();
    // The read and a read-ahead may both have failed, yet exactly one alert is expected.
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(logContains(QStringLiteral("NOTE: DVDownload alert (code ")));
}
