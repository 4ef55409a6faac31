// The direct queue runs one upload at a time: neither its timer nor a new request starts a second one
// while one runs; a record paused after the queue fetched it is passed by; new records reach the transfer
// window's uploading tab on the main thread when it is on screen.
#include "tests/upload/DirectQueueTest.h"

#include "cache/DVServiceWindows.h"

using namespace TestSupport;

namespace {

// The transfer window with its uploading tab on screen.
class UploadingTabOnScreen : public DVServiceWindows {
public:
    void showFileTransferWindow() override {}
    void showDirctUploadPanel() override {}
    void refreshUploadingCell() override {}
    bool uploadingViewVisible() const override { return true; }
    void addTheUploadingCell(const std::shared_ptr<DVItem>&) override {}
};

class DirectUploadQueueTest : public DirectQueueTest {
protected:
    qint64 statusOf(const std::shared_ptr<DVDirectUpload>& record)
    {
        manager->submanagedObjectContext()->refreshObject(record, false);
        return record->status();
    }
    bool isRunning(const std::shared_ptr<DVDirectUpload>& record)
    {
        const auto running = DVDirectUploaderManager::sharedInstance().uploadtask();
        return running && running->objectID() == record->objectID();
    }
    QByteArray serverMd5Of(const QString& name)
    {
        const auto document = serverChild(docserver.library.docid, name);
        return document ? md5Of(readFile(docserver.server().objects().pathOf(document->object))) : "no document";
    }
};

TEST_F(DirectUploadQueueTest, ARecordPausedAfterTheFetchIsPassedBy)
{
    const auto paused = directRecord(QStringLiteral("paused.txt"), "paused");
    const QByteArray bytes = content(5000, 73);
    const auto next = directRecord(QStringLiteral("next.txt"), bytes);
    // The queue's thread has fetched the first record as waiting ...
    DVDirectUploaderManager& queue = DVDirectUploaderManager::sharedInstance();
    std::shared_ptr<DVDirectUpload> fetched;
    DVFileCacheManager::sharedInstance().uploadQueue().sync(
        [&] { fetched = queue.nextDirectUpload(manager->submanagedObjectContext()); });
    ASSERT_TRUE(fetched);
    ASSERT_EQ(fetched->objectID(), paused->objectID());
    // ... when the transfer window pauses it; the check then starts the next one.
    paused->setStatus(1);
    ASSERT_TRUE(manager->saveChanges());
    queue.resfreshUploadFile();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return directQueueDone(); }, 30000));
    EXPECT_EQ(statusOf(paused), 1);
    EXPECT_EQ(statusOf(next), 2);
    EXPECT_EQ(serverMd5Of(QStringLiteral("next.txt")), md5Of(bytes));
    EXPECT_FALSE(serverChild(docserver.library.docid, QStringLiteral("paused.txt")));
    EXPECT_EQ(windows->take().count(QStringLiteral("start direct")), 1);
}

// While a folder's name clash waits for the user, the worker that asked waits too, and nothing else does:
// another direct upload runs to its end meanwhile.
TEST_F(DirectUploadQueueTest, AWaitingFolderQuestionHoldsUpNoUpload)
{
    docserver.server().documents().createDirectory(docserver.library.docid, QStringLiteral("asked"), docserver.account.userid);
    const QString folder = localFiles.filePath(QStringLiteral("asked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/inside.txt"), "inside"));
    presenter.holding = true;
    presenter.preferred = {QStringLiteral("合并上传")};
    auto answered = std::make_shared<std::atomic<bool>>(false);
    Dispatch::globalAsync([folder, id = docserver.library.docid, answered] {
        DVDirectUploaderManager::sharedInstance().processDircetUploadWithPath(folder, id);
        *answered = true;
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return presenter.isHolding(); }));

    const QByteArray bytes = content(5000, 74);
    const auto other = directRecord(QStringLiteral("other.txt"), bytes);
    DVDirectUploaderManager::sharedInstance().resfreshUploadFile();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return directQueueDone(); }, 30000));
    EXPECT_EQ(statusOf(other), 2);
    EXPECT_EQ(serverMd5Of(QStringLiteral("other.txt")), md5Of(bytes));
    EXPECT_FALSE(answered->load());

    presenter.release();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return answered->load(); }));
    DVDirectUploaderManager::sharedInstance().resfreshUploadFile();
    const auto asked = serverChild(docserver.library.docid, QStringLiteral("asked"));
    ASSERT_TRUE(asked);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return serverChild(asked->docid, QStringLiteral("inside.txt")) && directQueueDone(); }, 30000));
}

// Last in this file: the timer, once started, runs for the rest of the process.
TEST_F(DirectUploadQueueTest, NeitherTheTimerNorANewRequestStartsASecondUpload)
{
    DVServiceWindows::install(std::make_shared<UploadingTabOnScreen>());
    addPartFault(Fault::Kind::Delay, 300, 0);
    const QByteArray firstBytes = content(10485760, 71);
    const QByteArray secondBytes = content(3000, 72);
    const auto first = directRecord(QStringLiteral("first.bin"), firstBytes);

    // The timer's first check runs at once.
    DVDirectUploaderManager::sharedInstance().startTimerDirectUploadFile();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return isRunning(first) && partsSent() >= 1; }, 10000));

    const QString secondPath = localFiles.filePath(QStringLiteral("second.bin"));
    ASSERT_TRUE(writeFile(secondPath, secondBytes));
    send({secondPath}, docserver.library.docid);
    DVDirectUploaderManager::sharedInstance().resfreshUploadFile();
    DVDirectUploaderManager::sharedInstance().startTimerDirectUploadFile(); // a second start changes nothing
    DVFileCacheManager::sharedInstance().uploadQueue().sync([] {});
    EXPECT_TRUE(isRunning(first));
    EXPECT_EQ(requests(QStringLiteral("file.predupload")).size(), 1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return windows->take().contains(QStringLiteral("add second.bin")); }));

    // The first one's end starts the second.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return directQueueDone(); }, 60000));
    EXPECT_EQ(statusOf(first), 2);
    EXPECT_EQ(serverMd5Of(QStringLiteral("first.bin")), md5Of(firstBytes));
    EXPECT_EQ(serverMd5Of(QStringLiteral("second.bin")), md5Of(secondBytes));
    EXPECT_EQ(requests(QStringLiteral("file.predupload")).size(), 2);
    DVServiceWindows::install(nullptr);
}

} // namespace
