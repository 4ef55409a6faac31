// The transfer window's pause, resume and delete of uploads, volume and direct alike, as the managers
// offer them: a paused or deleted upload stops, makes no document and frees its queue for the next one
// (also when the window lets go of its driver while a part's hand-off is pending); a paused upload resumed
// later goes on from its stored parts, or anew when the file changed meanwhile.
#include "tests/upload/DirectUploaderTest.h"

#include <QFile>

using namespace TestSupport;

namespace {

// Three parts of 4,194,304, 4,194,304 and 611,392 bytes.
constexpr qint64 kThreeParts = 9000000;

class TransferControlTest : public DirectUploaderTest {
protected:
    // One kind of upload as the transfer window handles it.
    struct Kind {
        const char* name;
        // A new waiting record of the content, not yet started.
        std::function<std::shared_ptr<DVManagedObject>(const QString& name, const QByteArray& bytes)> record;
        // The user changes the file (same size) while its upload is paused.
        std::function<void(const std::shared_ptr<DVManagedObject>& record, const QByteArray& bytes)> change;
        std::function<void()> check;
        std::function<bool(const DVObjectID&)> pause, resume, remove;
    };

    QList<Kind> kinds()
    {
        Kind volume{"volume",
                    [this](const QString& name, const QByteArray& bytes) { return std::shared_ptr<DVManagedObject>(savedFile(name, 1000, bytes)); },
                    [this](const std::shared_ptr<DVManagedObject>& record, const QByteArray& bytes) {
                        const auto upload = std::static_pointer_cast<DVFileUpload>(record);
                        saveAgain(upload->dvItem()->name(), bytes);
                    },
                    [] { DVFileCacheManager::sharedInstance().resfreshUploadFile(); },
                    [](const DVObjectID& id) { return DVFileCacheManager::sharedInstance().pauseUpload(id); },
                    [](const DVObjectID& id) { return DVFileCacheManager::sharedInstance().resumeUpload(id); },
                    [](const DVObjectID& id) { return DVFileCacheManager::sharedInstance().deleteUpload(id); }};
        Kind direct{"direct",
                    [this](const QString& name, const QByteArray& bytes) { return std::shared_ptr<DVManagedObject>(directRecord(name, bytes)); },
                    [](const std::shared_ptr<DVManagedObject>& record, const QByteArray& bytes) {
                        EXPECT_TRUE(writeFile(std::static_pointer_cast<DVDirectUpload>(record)->backupPath(), bytes));
                    },
                    [] { checkDirectUploads(); },
                    [](const DVObjectID& id) { return DVDirectUploaderManager::sharedInstance().pauseDirectUpload(id); },
                    [](const DVObjectID& id) { return DVDirectUploaderManager::sharedInstance().resumeDirectUpload(id); },
                    [](const DVObjectID& id) { return DVDirectUploaderManager::sharedInstance().deleteDirectUpload(id); }};
        return {volume, direct};
    }

    qint64 statusOf(const std::shared_ptr<DVManagedObject>& record)
    {
        manager->submanagedObjectContext()->refreshObject(record, false);
        return record->valueForKey(QStringLiteral("status")).toLongLong();
    }
    // Waits until the record has the status and both queues are idle; its final status.
    qint64 settle(const std::shared_ptr<DVManagedObject>& record, qint64 wanted, int timeoutMs = 60000)
    {
        return waitForRecord(record, wanted, [] {
            return DVFileCacheManager::sharedInstance().uploadArray().isEmpty() && !DVDirectUploaderManager::sharedInstance().uploadtask();
        }, timeoutMs);
    }
    // Every part upload answers late, so a test can act while one is on its way.
    void slowParts(int delayMs) { addPartFault(Fault::Kind::Delay, delayMs, 0, 0); }
    // The next upload's part of that number (counted among every part sent from now on) answers late.
    void slowPart(int number, int delayMs) { addPartFault(Fault::Kind::Delay, delayMs, number - 1, 1); }
    // Starts the kind's queue and waits until the upload has sent that many parts, the last of them still
    // on its way for two seconds; answers the parts sent before.
    int startAndWaitForParts(const Kind& kind, int parts)
    {
        slowPart(parts, 2000);
        const int before = partsSent();
        kind.check();
        waitUntil([&] { return partsSent() - before >= parts; }, 30000);
        EXPECT_EQ(partsSent() - before, parts);
        return before;
    }
    int count(const QString& target) const { return int(requests(target).size()); }
};

// The window pauses the upload in the task right after part 2's transfer, while that part's hand-off
// waits on the queue, and lets go of the driver. The hand-off still reaches the driver, which stops
// there: the next upload of its kind goes, and the paused one, resumed, sends only parts 2 and 3 of the
// same multi-part upload, or all three of a new one when the file changed while it was paused.
TEST_F(TransferControlTest, APauseAtAHandOffFreesTheQueueAndTheResumeGoesOnFromTheStoredParts)
{
    int n = 0;
    for (const Kind& kind : kinds()) {
        for (const bool changed : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (changed ? ", changed while paused" : ""));
            const QByteArray first = content(kThreeParts, 60 + n);
            const QByteArray last = changed ? content(kThreeParts, 80 + n) : first;
            const auto paused = kind.record(QStringLiteral("paused%1.bin").arg(n), first);
            const auto next = kind.record(QStringLiteral("next%1.bin").arg(n), content(5000, 70 + n));
            ++n;
            const int initsBefore = count(QStringLiteral("file.osinitmultiupload"));
            const int partsBefore = startAndWaitForParts(kind, 2);
            bool pausedThere = false;
            DVFileCacheManager::sharedInstance().uploadQueue().sync(
                [&] { pausedThere = kind.pause(paused->objectID()); });
            ASSERT_TRUE(pausedThere);

            // The next upload of the kind goes without any further check; the paused one sent no more.
            ASSERT_EQ(settle(next, 2), 2);
            EXPECT_EQ(statusOf(paused), 1);
            EXPECT_EQ(partsSent() - partsBefore, 3);
            EXPECT_NE(serverMd5(paused), md5Of(first));

            if (changed)
                kind.change(paused, last);
            kind.resume(paused->objectID()); // the volume record waits again already after its save
            kind.check();
            ASSERT_EQ(settle(paused, 2), 2);
            EXPECT_EQ(serverMd5(paused), md5Of(last));
            EXPECT_EQ(partsSent() - partsBefore, changed ? 6 : 5);
            EXPECT_EQ(count(QStringLiteral("file.osinitmultiupload")) - initsBefore, changed ? 3 : 2);
        }
    }
    EXPECT_TRUE(uploadAlerts->take().isEmpty());
}

// The window pauses and at once resumes the upload while a part's hand-off waits, and the queue's check
// runs before that hand-off: the old driver, stopping there, leaves the new one its queue, so one driver
// sends the rest and the file arrives once.
TEST_F(TransferControlTest, APauseAndResumeBeforeAHandOffLeaveOneDriver)
{
    int n = 0;
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const QByteArray bytes = content(kThreeParts, 120 + n);
        const auto record = kind.record(QStringLiteral("again%1.bin").arg(n++), bytes);
        const int partsBefore = startAndWaitForParts(kind, 2);
        DVFileCacheManager::sharedInstance().uploadQueue().sync([&] {
            EXPECT_TRUE(kind.pause(record->objectID()));
            EXPECT_TRUE(kind.resume(record->objectID()));
            DVFileCacheManager::sharedInstance().getIsUploadingAndStartUpload();
            DVDirectUploaderManager::sharedInstance().checkDirectUploadTask();
        });
        ASSERT_EQ(settle(record, 2), 2);
        EXPECT_EQ(serverMd5(record), md5Of(bytes));
        EXPECT_EQ(partsSent() - partsBefore, 4);
    }
}

// The window deletes the upload while a part is on its way: the call is cancelled, the record fails and
// no document is made of it; the next upload goes.
TEST_F(TransferControlTest, ADeleteCancelsThePartOnItsWayAndMakesNoDocument)
{
    int n = 0;
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const QByteArray bytes = content(kThreeParts, 90 + n);
        const auto deleted = kind.record(QStringLiteral("deleted%1.bin").arg(n), bytes);
        const QByteArray nextBytes = content(5000, 95 + n);
        const auto next = kind.record(QStringLiteral("after%1.bin").arg(n), nextBytes);
        ++n;
        const int endsBefore = count(QStringLiteral("file.osendupload"));
        const int partsBefore = startAndWaitForParts(kind, 1);
        ASSERT_TRUE(kind.remove(deleted->objectID()));
        ASSERT_EQ(settle(next, 2), 2);
        EXPECT_EQ(serverMd5(next), md5Of(nextBytes));
        EXPECT_EQ(statusOf(deleted), 3);
        EXPECT_EQ(partsSent() - partsBefore, 2);
        EXPECT_EQ(count(QStringLiteral("file.osendupload")) - endsBefore, 1);
        EXPECT_NE(serverMd5(deleted), md5Of(bytes));
        // Deleted once, it is no longer there to delete or pause.
        EXPECT_FALSE(kind.remove(deleted->objectID()));
        EXPECT_FALSE(kind.pause(deleted->objectID()));
    }
    // The volume file is listed as unsynchronized, ready to be sent again.
    const auto item0 = item(pathOf(QStringLiteral("deleted0.bin")));
    EXPECT_EQ(item0->syncState(), 5);
    EXPECT_TRUE(badges->take().contains(QStringLiteral("failed ") + pathOf(QStringLiteral("deleted0.bin"))));
}

// Pausing a record that only waits cancels nothing of the running upload; a record that ended is neither
// paused nor resumed.
TEST_F(TransferControlTest, OnlyWaitingRecordsArePausedAndOnlyPausedOnesResumed)
{
    slowParts(300);
    const QByteArray runningBytes = content(kThreeParts, 101);
    const QByteArray waitingBytes = content(3000, 102);
    const auto running = savedFile(QStringLiteral("running.bin"), 1000, runningBytes);
    const auto waiting = savedFile(QStringLiteral("waiting.bin"), 1000, waitingBytes);
    DVFileCacheManager& volume = DVFileCacheManager::sharedInstance();
    EXPECT_FALSE(volume.resumeUpload(waiting->objectID()));
    volume.resfreshUploadFile();
    waitUntil([this] { return partsSent() >= 1; }, 30000);
    ASSERT_TRUE(volume.pauseUpload(waiting->objectID()));
    ASSERT_EQ(settle(running, 2), 2);
    EXPECT_EQ(serverMd5(running), md5Of(runningBytes));
    EXPECT_EQ(statusOf(waiting), 1);
    EXPECT_EQ(count(QStringLiteral("file.predupload")), 1);

    EXPECT_FALSE(volume.pauseUpload(running->objectID()));
    EXPECT_FALSE(volume.resumeUpload(running->objectID()));
    EXPECT_EQ(statusOf(running), 2);
    ASSERT_TRUE(volume.resumeUpload(waiting->objectID()));
    ASSERT_EQ(settle(waiting, 2), 2);
    EXPECT_EQ(serverMd5(waiting), md5Of(waitingBytes));
}

// Pause all stops the running volume and direct uploads and holds every waiting record; start all sends
// them all.
TEST_F(TransferControlTest, PauseAllHoldsEveryUploadAndStartAllSendsThem)
{
    slowParts(300);
    const QByteArray volumeBytes = content(kThreeParts, 111);
    const QByteArray directBytes = content(kThreeParts, 112);
    const QByteArray waitingBytes = content(4000, 113);
    const auto volume = savedFile(QStringLiteral("all-volume.bin"), 1000, volumeBytes);
    const auto waiting = savedFile(QStringLiteral("all-waiting.bin"), 1000, waitingBytes);
    const auto direct = directRecord(QStringLiteral("all-direct.bin"), directBytes);
    DVFileCacheManager::sharedInstance().resfreshUploadFile();
    checkDirectUploads();
    waitUntil([this] { return partsSent() >= 2; }, 30000);
    DVFileCacheManager::sharedInstance().pauseAllUploads();
    DVDirectUploaderManager::sharedInstance().pauseAllDirectUploads();
    const QList<std::shared_ptr<DVManagedObject>> all{volume, waiting, direct};
    for (const auto& record : all)
        EXPECT_EQ(settle(record, 1, 10000), 1);
    const int partsWhilePaused = partsSent();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    drainUploadQueue();
    EXPECT_EQ(partsSent(), partsWhilePaused);
    EXPECT_TRUE(requests(QStringLiteral("file.osendupload")).isEmpty());

    DVFileCacheManager::sharedInstance().startAllUploads();
    DVDirectUploaderManager::sharedInstance().startAllDirectUploads();
    ASSERT_EQ(settle(volume, 2), 2);
    ASSERT_EQ(settle(waiting, 2), 2);
    ASSERT_EQ(settle(direct, 2), 2);
    EXPECT_EQ(serverMd5(volume), md5Of(volumeBytes));
    EXPECT_EQ(serverMd5(waiting), md5Of(waitingBytes));
    EXPECT_EQ(serverMd5(direct), md5Of(directBytes));
}

} // namespace
