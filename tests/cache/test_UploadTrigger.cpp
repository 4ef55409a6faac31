// The upload trigger: upload records made and re-queued, the upload check on "uploading.queue" with one
// volume upload at a time, the stand-in engine, the timer, and the window requests by notification.
#include "tests/cache/CacheFixture.h"

#include "cache/DVServiceWindows.h"
#include "cache/DVUploadEngine.h"
#include "platform/DistributedNotificationCenter.h"

#include <QThread>

using namespace TestSupport;

namespace {

// Records which records were started; finishes an upload (takes it out of uploadArray) only when asked.
class RecordingEngine : public DVUploadEngine {
public:
    // Keeps a plain pointer to its engine, so the engine has to outlive each uploader it hands
    // out.
    class Uploader : public DVUploader {
    public:
        explicit Uploader(RecordingEngine* engine) : engine_(engine) {}
        bool startUploadWithDVFileUpload(const std::shared_ptr<DVFileUpload>& record) override
        {
            // Starts arrive on the upload queue while the test thread reads the names, so the
            // engine's mutex covers the whole start.
            std::lock_guard lock(engine_->mutex);
            engine_->started << record->docName();
            // Sticky: a single start outside the upload queue turns the flag false, and later good
            // starts cannot turn it back.
            engine_->onUploadQueue = engine_->onUploadQueue && DVFileCacheManager::sharedInstance().uploadQueue().isCurrent();
            // With finishAtOnce off, the record stays in uploadArray after the start. That is what
            // makes the next check see an upload still running.
            if (engine_->finishAtOnce)
                DVFileCacheManager::sharedInstance().removeFromUploadArray(record->objectID());
            return true;
        }

    private:
        RecordingEngine* engine_;
    };

    std::shared_ptr<DVUploader> initWithUploadFile(const std::shared_ptr<DVFileUpload>&) override
    {
        return std::make_shared<Uploader>(this);
    }
    // Returns a copy taken under the lock, so the caller can compare it while another start
    // appends.
    QStringList startedNames()
    {
        std::lock_guard lock(mutex);
        return started;
    }

    std::mutex mutex;
    QStringList started;
    bool finishAtOnce = false;
    bool onUploadQueue = true;
};

class RecordingWindows : public DVServiceWindows {
public:
    void showFileTransferWindow() override { record(QStringLiteral("transfer")); }
    void showDirctUploadPanel() override { record(QStringLiteral("direct")); }
    void refreshUploadingCell() override { record(QStringLiteral("refresh")); }
    bool uploadingViewVisible() const override { return false; }
    void addTheUploadingCell(const std::shared_ptr<DVItem>&) override { record(QStringLiteral("row")); }
    // Empties the list as it returns it, so each call yields just the events since the previous
    // one.
    QStringList take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(events_, {});
    }

private:
    void record(const QString& event)
    {
        std::lock_guard lock(mutex_);
        // The suffix puts the calling thread into the expected value: a call on the main thread
        // gives "transfer@main", the same call from the upload queue gives "transfer".
        events_ << event + (Dispatch::isMainThread() ? QStringLiteral("@main") : QString());
    }
    std::mutex mutex_;
    QStringList events_;
};

} // namespace

class UploadTriggerTest : public CacheTest {
protected:
    void SetUp() override
    {
        CacheTest::SetUp();
        engine = std::make_shared<RecordingEngine>();
        windows = std::make_shared<RecordingWindows>();
        DVUploadEngine::install(engine);
        DVServiceWindows::install(windows);
    }
    void TearDown() override
    {
        // Both registrations outlive the fixture object, so they are taken back here, before the
        // base class tears down what the tests ran on.
        DVUploadEngine::install(nullptr);
        DVServiceWindows::install(nullptr);
        CacheTest::TearDown();
    }

    // Files "f0".."f<n-1>" in the library Team, each with an upload record made in that order.
    void queueFiles(int count)
    {
        listLibraries({library("Team", "groupdoc", "1")});
        QJsonArray files;
        for (int i = 0; i < count; ++i)
            files.append(file(QStringLiteral("f%1").arg(i), "r1"));
        ASSERT_TRUE(listFolder(QStringLiteral("/GroupDocuments.localized/Team"), {}, files));
        // Making the records one after another fixes their order, which the tests rely on when
        // they expect f1 to start before f2.
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(DVFileCacheManager::getNewDVFileUploadWithDVItem(item(path(i))));
    }
    static QString path(int i) { return QStringLiteral("/GroupDocuments.localized/Team/f%1").arg(i); }
    // Runs the check on the upload queue and waits for it, so its effects can be asserted as soon
    // as this returns.
    void check() { cache.uploadQueue().sync([this] { cache.getIsUploadingAndStartUpload(); }); }

    DVFileCacheManager& cache = DVFileCacheManager::sharedInstance();
    std::shared_ptr<RecordingEngine> engine;
    std::shared_ptr<RecordingWindows> windows;
};

TEST_F(UploadTriggerTest, SavingTwiceLeavesOneRecordQueuedAgain)
{
    queueFiles(1);
    std::shared_ptr<DVFileUpload> record = item(path(0))->dvFileUpload();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status(), 0);
    EXPECT_TRUE(record->needUpload());
    EXPECT_EQ(record->docName(), QStringLiteral("f0"));
    EXPECT_EQ(record->parentDocID(), QStringLiteral("gns://Team"));
    EXPECT_EQ(record->identifier(), QStringLiteral("gns://file/f0"));
    EXPECT_EQ(record->size(), 100);

    // Status 3 and a cleared needUpload differ from a new record's 0 and true, so the later
    // assertions show that the second call really queued it again.
    record->setStatus(3);
    record->setNeedUpload(false);
    const std::shared_ptr<DVItem> file = item(path(0));
    // The two item changes fare differently: the record takes over the new backup path, but its
    // size stays 100 although the item now says 999.
    file->setSize(999);
    file->setBackupPath(QStringLiteral("/elsewhere"));
    ASSERT_TRUE(manager->saveChanges());
    const std::shared_ptr<DVFileUpload> again = DVFileCacheManager::getNewDVFileUploadWithDVItem(file);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->objectID(), record->objectID());
    EXPECT_EQ(again->status(), 0);
    EXPECT_TRUE(again->needUpload());
    EXPECT_EQ(again->backupPath(), QStringLiteral("/elsewhere"));
    EXPECT_EQ(again->size(), 100);
    bool ok = false;
    // Counts the records in the whole store. With f0 as the one file, a duplicate would make this
    // 2 even if the item pointed at the right one.
    EXPECT_EQ(manager->submanagedObjectContext()->fetch<DVFileUpload>(DVFetchRequest("DVFileUpload"), &ok).size(), 1);
}

TEST_F(UploadTriggerTest, OneVolumeUploadAtATime)
{
    queueFiles(6);
    item(path(0))->dvFileUpload()->setStatus(1); // paused: never started by the check
    ASSERT_TRUE(manager->saveChanges());

    check();
    EXPECT_EQ(engine->startedNames(), QStringList{"f1"});
    EXPECT_TRUE(engine->onUploadQueue);
    EXPECT_EQ(cache.uploadArray().size(), 1);
    // One refresh for one started upload, and without "@main", because the check runs on the
    // upload queue.
    EXPECT_EQ(windows->take(), QStringList{"refresh"});
    EXPECT_TRUE(cache.currentUploader());
    // The expected context is asked for from inside the upload queue, so the comparison is with
    // what the manager hands out there, not on the test's thread.
    EXPECT_EQ(cache.uploadcontext(), [&] {
        std::shared_ptr<DVManagedObjectContext> context;
        cache.uploadQueue().sync([&] { context = manager->submanagedObjectContext(); });
        return context;
    }());

    // While it runs, a check starts nothing.
    check();
    // The logged text says that an upload in progress was found, which tells a check that stopped
    // for this reason from one that found no waiting record.
    EXPECT_TRUE(logContains(QStringLiteral("查询到正在上传")));
    EXPECT_EQ(engine->startedNames(), QStringList{"f1"});

    // The engine ends it (done) and the next check takes the next waiting one.
    const std::shared_ptr<DVFileUpload> running = cache.uploadArray().first();
    // Ends f1 the way an engine would, in one block on the queue. Status 2 keeps f1 from being
    // picked again, and the removal from uploadArray lets the next check start something; without
    // it f2 would not start.
    cache.uploadQueue().sync([&] {
        running->setStatus(2);
        manager->saveChanges();
        cache.removeFromUploadArray(running->objectID());
    });
    check();
    EXPECT_EQ(engine->startedNames(), (QStringList{"f1", "f2"}));
    EXPECT_EQ(cache.uploadIndex() >= 2, true);
}

TEST_F(UploadTriggerTest, WithoutAnEngineARecordStaysWaiting)
{
    // Takes out the engine that SetUp installed, before there is any record to start.
    DVUploadEngine::install(nullptr);
    queueFiles(1);
    check();
    // An entry left here would look like a running upload and hold back the checks that follow.
    EXPECT_TRUE(cache.uploadArray().isEmpty());
    EXPECT_EQ(item(path(0))->dvFileUpload()->status(), 0);
    EXPECT_TRUE(logContains(QStringLiteral("no upload engine in this program")));
}

TEST_F(UploadTriggerTest, WindowRequestsArriveByNotification)
{
    (void)DVFileCacheManager::sharedInstance();
    DistributedNotificationCenter& center = DistributedNotificationCenter::defaultCenter();
    // Posted twice on purpose: both requests have to arrive, not be merged into one.
    ASSERT_TRUE(center.post(NotificationCallTransferWindow));
    ASSERT_TRUE(center.post(NotificationCallTransferWindow));
    ASSERT_TRUE(center.post(NotificationShowDirctUploadPanel));
    QStringList events;
    // take() empties the recorder, so the results of the polls are added up. Two events in one
    // poll and one in the next still make three.
    ASSERT_TRUE(waitUntil([&] {
        events << windows->take();
        return events.size() >= 3;
    }));
    EXPECT_EQ(events, (QStringList{"transfer@main", "transfer@main", "direct@main"}));

    // Without the windows, a request is only logged.
    DVServiceWindows::install(nullptr);
    // Called directly, not through a notification, so the log can be checked without waiting.
    cache.showFileTransferWindow();
    EXPECT_TRUE(logContains(QStringLiteral("no transfer window in this program")));
}

// Last: the trigger keeps firing every 60 seconds for the rest of the program.
TEST_F(UploadTriggerTest, TheTriggerFiresAtOnce)
{
    // Set before the timer starts, so the record leaves uploadArray at once and later firings do
    // not find an upload still running.
    engine->finishAtOnce = true;
    queueFiles(1);
    cache.startTimerUploadFile();
    cache.startTimerUploadFile(); // a second start changes nothing
    // The limit of 3 seconds is far below the 60 second interval, so just a firing at the start
    // can satisfy it.
    EXPECT_TRUE(waitUntil([&] { return engine->startedNames() == QStringList{"f0"}; }, 3000));
    EXPECT_TRUE(logContains(QStringLiteral("uploadQueueuploading.queue uploadthread:")));
}
