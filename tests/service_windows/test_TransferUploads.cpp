// The uploading tab against real uploads (the volume driver and the direct queue in this process, the
// local server's object storage slowed by fault injection where an upload must be caught running):
// progress and speed in the running row, its end, pause and resume at a part, cancel, pause-all and
// start-all, a pause racing the end, an end while the next upload is current, and the network lost.
#include "tests/service_windows/TransferWindowFixture.h"

#include "session/Localization.h"

#include <QListView>
#include <QPushButton>
#include <QSet>

using namespace TestSupport;

namespace {

// Three parts of 4,194,304, 4,194,304 and 611,392 bytes.
constexpr qint64 kThreeParts = 9000000;

class TransferUploadsTest : public ChineseTransferWindowTest {
protected:

    struct Kind {
        const char* name;
        std::function<std::shared_ptr<DVManagedObject>(const QString& name, const QByteArray& bytes)> record;
        std::function<void()> check;
    };
    QList<Kind> kinds()
    {
        return {{"volume",
                 [this](const QString& name, const QByteArray& bytes) { return std::shared_ptr<DVManagedObject>(waitingFile(name, bytes)); },
                 [] { DVFileCacheManager::sharedInstance().resfreshUploadFile(); }},
                {"direct",
                 [this](const QString& name, const QByteArray& bytes) { return std::shared_ptr<DVManagedObject>(directRecord(name, bytes)); },
                 [] { checkDirectUploads(); }}};
    }
    static int rowOf(DVTaskManagerWC* wc, const std::shared_ptr<DVManagedObject>& record)
    {
        for (int row = 0; row < wc->uploadingArr().size(); ++row) {
            if (wc->uploadingArr().at(row).record == record->objectID())
                return row;
        }
        return -1;
    }
    qint64 stored(const std::shared_ptr<DVManagedObject>& record, const char* key)
    {
        manager->submanagedObjectContext()->refreshObject(record, false);
        return record->valueForKey(QString::fromLatin1(key)).toLongLong();
    }
    void slowParts(int delayMs) { addPartFault(Fault::Kind::Delay, delayMs, 0, 1000); }
    void slowPart(int number, int delayMs) { addPartFault(Fault::Kind::Delay, delayMs, number - 1, 1); }
    // Waits, turning the main loop, until the upload has that many parts on their way or done.
    bool waitForParts(int before, int parts) { return TestSupport::waitUntil([&] { return partsSent() - before >= parts; }, 60000); }
};

// The row of the running upload shows rising percentages and a rate, leaves the list at the end, and the
// synchronized tab then lists the upload.
TEST_F(TransferUploadsTest, TheRunningRowShowsProgressAndSpeedAndLeavesAtTheEnd)
{
    int n = 0;
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const QString name = QStringLiteral("progress%1.bin").arg(n);
        const QByteArray bytes = content(kThreeParts, 10 + n++);
        const auto record = kind.record(name, bytes);
        DVTaskManagerWC* wc = openWindow();
        ASSERT_TRUE(wc);
        ASSERT_EQ(wc->currentView(), wc->uploadingView());
        ASSERT_GE(rowOf(wc, record), 0);
        slowParts(700);
        kind.check();
        QList<int> percentages;
        bool rate = false;
        TestSupport::waitUntil([&] {
            const int row = rowOf(wc, record);
            if (row < 0)
                return true;
            const TransferCell cell = cellOf(wc, wc->uploadingTableView(), row);
            const int percent = cell.progressText.chopped(1).toInt();
            if (percentages.isEmpty() || percentages.last() != percent)
                percentages << percent;
            rate = rate || cell.stateText.endsWith(QStringLiteral("/s"));
            return false;
        }, 90000);
        EXPECT_EQ(rowOf(wc, record), -1);
        EXPECT_EQ(stored(record, "status"), 2);
        EXPECT_TRUE(rate);
        EXPECT_GE(percentages.size(), 3) << percentages.size();
        QStringList seen;
        for (const int percent : percentages)
            seen << QString::number(percent);
        EXPECT_TRUE(std::is_sorted(percentages.begin(), percentages.end())) << seen.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(wc->totalNum()->text(), QStringLiteral("共有 0 个任务正在上传"));
        wc->showSynchronizedView();
        EXPECT_TRUE(namesOf(wc, wc->synchronizedTableView()).contains(name));
        wc->close();
        QApplication::processEvents();
    }
}

// A closed window keeps taking the engine's messages without harm; the next request opens a new one.
TEST_F(TransferUploadsTest, AClosedWindowTakesTheMessagesAndTheNextOpeningIsNew)
{
    const auto record = waitingFile(QStringLiteral("closed.bin"), content(5000, 3));
    DVTaskManagerWC* first = openWindow();
    ASSERT_TRUE(first);
    first->close();
    DVFileCacheManager::sharedInstance().resfreshUploadFile();
    ASSERT_EQ(settle(record), 2);
    TestSupport::waitUntil([] { return false; }, 300); // the end's messages reach the closed window
    EXPECT_FALSE(transfer->uploadingViewVisible());
    DVTaskManagerWC* second = openWindow();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->currentView(), second->syncchronizedView());
}

// Pause at part 2 of 3: the record keeps 1 part as sent and no later part goes; resume sends from part 2
// and the server holds the file. Cancel: no further part, also after the next check; the record failed,
// the file unsynchronized and listed so.
TEST_F(TransferUploadsTest, PauseResumeAndCancelAtAPart)
{
    int n = 0;
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const QByteArray bytes = content(kThreeParts, 30 + n);
        const auto paused = kind.record(QStringLiteral("paused%1.bin").arg(n), bytes);
        const auto cancelled = kind.record(QStringLiteral("cancelled%1.bin").arg(n), content(kThreeParts, 40 + n));
        ++n;
        DVTaskManagerWC* wc = openWindow();
        ASSERT_TRUE(wc);

        slowPart(2, 4000);
        int before = partsSent();
        kind.check();
        ASSERT_TRUE(waitForParts(before, 2));
        wc->switchUploadState(rowOf(wc, paused));
        EXPECT_EQ(stored(paused, "status"), 1);
        EXPECT_EQ(stored(paused, "uploadPartIndex"), 1);
        EXPECT_EQ(stateOf(wc, rowOf(wc, paused)), QStringLiteral("已暂停"));
        // The cancelled one goes next; cancel it in its second part.
        slowPart(2, 4000);
        before = partsSent();
        ASSERT_TRUE(waitForParts(before, 2));
        const int sentAtCancel = partsSent();
        wc->deleteTask(rowOf(wc, cancelled));
        EXPECT_EQ(rowOf(wc, cancelled), -1);
        kind.check();
        drainUploadQueue();
        TestSupport::waitUntil([] { return false; }, 5000); // the slowed part answers; nothing follows it
        kind.check();
        drainUploadQueue();
        EXPECT_EQ(partsSent(), sentAtCancel);
        EXPECT_EQ(stored(cancelled, "status"), 3);

        // Resume: parts 2 and 3 go, and the server holds the file.
        before = partsSent();
        wc->switchUploadState(rowOf(wc, paused));
        EXPECT_EQ(stored(paused, "status"), 0);
        kind.check();
        ASSERT_EQ(settle(paused), 2);
        EXPECT_EQ(partsSent() - before, 2);
        EXPECT_EQ(serverMd5(paused), md5Of(bytes));
        if (QString::fromLatin1(kind.name) == QLatin1String("volume")) {
            const auto file = std::static_pointer_cast<DVFileUpload>(cancelled)->dvItem();
            manager->submanagedObjectContext()->refreshObject(file, false);
            EXPECT_EQ(file->syncState(), 5);
            wc->showUnsynchronizedView();
            EXPECT_TRUE(namesOf(wc, wc->failedDocTableView()).contains(file->name()));
        }
        wc->close();
    }
}

// Pause-all with both kinds running stops both and pauses every record; start-all sends them all.
TEST_F(TransferUploadsTest, PauseAllAndStartAllWithBothKindsRunning)
{
    const QByteArray volumeBytes = content(kThreeParts, 50);
    const QByteArray directBytes = content(kThreeParts, 51);
    const auto volume = waitingFile(QStringLiteral("all-volume.bin"), volumeBytes);
    const auto direct = directRecord(QStringLiteral("all-direct.bin"), directBytes);
    DVTaskManagerWC* wc = openWindow();
    ASSERT_TRUE(wc);
    slowParts(1500);
    const int before = partsSent();
    DVFileCacheManager::sharedInstance().resfreshUploadFile();
    checkDirectUploads();
    ASSERT_TRUE(TestSupport::waitUntil([] {
        return !DVFileCacheManager::sharedInstance().uploadArray().isEmpty() && DVDirectUploaderManager::sharedInstance().uploadtask();
    }, 30000));
    ASSERT_TRUE(waitForParts(before, 2));
    ASSERT_EQ(wc->startAll()->text(), QStringLiteral("全部暂停"));
    wc->startOrSuspendAll();
    EXPECT_EQ(stored(volume, "status"), 1);
    EXPECT_EQ(stored(direct, "status"), 1);
    EXPECT_EQ(wc->startAll()->text(), QStringLiteral("全部开始"));
    EXPECT_EQ(stateOf(wc, 0), QStringLiteral("已暂停"));
    EXPECT_EQ(stateOf(wc, 1), QStringLiteral("已暂停"));
    ASSERT_TRUE(TestSupport::waitUntil([] {
        return DVFileCacheManager::sharedInstance().uploadArray().isEmpty() && !DVDirectUploaderManager::sharedInstance().uploadtask();
    }, 30000));

    wc->startOrSuspendAll();
    EXPECT_EQ(wc->startAll()->text(), QStringLiteral("全部暂停"));
    checkDirectUploads();
    ASSERT_EQ(settle(volume), 2);
    ASSERT_EQ(settle(direct), 2);
    EXPECT_EQ(serverMd5(volume), md5Of(volumeBytes));
    EXPECT_EQ(serverMd5(direct), md5Of(directBytes));
}

// The upload ends while the window still shows it: a pause then leaves the record done, and the end's
// message takes the row away.
TEST_F(TransferUploadsTest, APauseRacingTheEndLeavesTheRecordDone)
{
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const auto record = kind.record(QStringLiteral("race-%1.bin").arg(QLatin1String(kind.name)), content(5000, 60));
        DVTaskManagerWC* wc = openWindow();
        ASSERT_TRUE(wc);
        kind.check();
        ASSERT_EQ(settle(record), 2); // the main loop has not run: the window still lists it running
        const int row = rowOf(wc, record);
        ASSERT_GE(row, 0);
        wc->switchUploadState(row);
        EXPECT_EQ(stored(record, "status"), 2);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return rowOf(wc, record) < 0; }, 10000));
        wc->close();
    }
}

// Of three listed uploads the middle one ends while the next one has already become current: the end
// takes the finished row, and the next one keeps its row and stays current.
TEST_F(TransferUploadsTest, TheEndOfTheMiddleRowRemovesThatRowWhileTheNextIsCurrent)
{
    const auto first = waitingFile(QStringLiteral("a-first.bin"), content(5000, 70));
    const auto middle = waitingFile(QStringLiteral("b-middle.bin"), content(5000, 71));
    const auto last = waitingFile(QStringLiteral("c-last.bin"), content(kThreeParts, 72));
    setStatus(first, 1);
    DVTaskManagerWC* wc = openWindow();
    ASSERT_TRUE(wc);
    ASSERT_EQ(wc->uploadingArr().size(), 3);
    // Parts are slowed from the start, so the last one is still running when its row is looked at, however
    // loaded the machine is.
    slowParts(5000);
    DVFileCacheManager::sharedInstance().resfreshUploadFile();
    // Without turning the main loop: the middle one ends and the last one starts.
    ASSERT_EQ(waitForRecord(middle, 2, [] { return true; }, 60000), 2);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        const auto running = DVFileCacheManager::sharedInstance().uploadArray();
        if (!running.isEmpty() && running.first()->objectID() == last->objectID())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    TestSupport::waitUntil([] { return false; }, 300);
    QStringList rows;
    for (const auto& row : wc->uploadingArr())
        rows << std::static_pointer_cast<DVItem>(row.object)->name();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("a-first.bin"), QStringLiteral("c-last.bin")}));
    EXPECT_EQ(wc->currentCell(), last->objectID());
    EXPECT_EQ(wc->totalNum()->text(), QStringLiteral("共有 2 个任务正在上传"));
}

// The network goes while both kinds run and the uploading tab is on screen: both current uploaders are
// let go and both rows wait.
TEST_F(TransferUploadsTest, OfflineClearsBothCurrentUploadersAndTheRowsWait)
{
    const auto volume = waitingFile(QStringLiteral("off-volume.bin"), content(kThreeParts, 80));
    const auto direct = directRecord(QStringLiteral("off-direct.bin"), content(kThreeParts, 81));
    DVTaskManagerWC* wc = openWindow();
    ASSERT_TRUE(wc);
    slowParts(3000);
    DVFileCacheManager::sharedInstance().resfreshUploadFile();
    checkDirectUploads();
    ASSERT_TRUE(TestSupport::waitUntil([] {
        return DVFileCacheManager::sharedInstance().currentUploader() && DVDirectUploaderManager::sharedInstance().currentUploader();
    }, 30000));
    TestSupport::waitUntil([] { return false; }, 200);
    EXPECT_NE(stateOf(wc, 0), QStringLiteral("等待上传"));
    ASSERT_TRUE(transfer->uploadingViewVisible());

    reachable = false;
    // As the disk service sends them on a change to unreachable: both in one main-queue block.
    Dispatch::mainAsync([windows = DVServiceWindows::current()] {
        windows->stopUploadingCell();
        windows->stopUploadingCell1();
    });
    TestSupport::waitUntil([] { return !DVFileCacheManager::sharedInstance().currentUploader(); }, 5000);
    EXPECT_FALSE(DVFileCacheManager::sharedInstance().currentUploader());
    EXPECT_FALSE(DVDirectUploaderManager::sharedInstance().currentUploader());
    EXPECT_EQ(stateOf(wc, 0), QStringLiteral("等待上传"));
    EXPECT_EQ(stateOf(wc, 1), QStringLiteral("等待上传"));
}

} // namespace
