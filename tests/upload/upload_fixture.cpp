/*
 * Records what the upload code shows the user and passes to its drivers, and prepares the fixture
 * the upload tests run on. The recorders stand in for the alert sink, the upload windows and a
 * driver; each takes its own lock around its lists, so a test can read them while upload threads
 * append. SetUp installs the recorders and a reachability switch after the base fixture is up, and
 * TearDown drains the upload queue before taking the windows and the switch away. Helpers make
 * volume and direct records and read the local server's request log.
 */
#include "tests/upload/UploadFixture.h"

#include "docserver/RequestLog.h"
#include "platform/Dispatch.h"
#include "session/DVGlobeInformation.h"
#include "store/FileSystem/DVDirectUpload.h"
#include "store/PathComponents.h"
#include "upload/DVUploadProtocol.h"

void UploadAlertRecorder::add(const QString& event, const DVError& error)
{
    std::lock_guard guard(mutex_);
    events_ << event;
    errorTexts_ << error.debugDescription();
}

QStringList UploadAlertRecorder::errorTexts() const
{
    std::lock_guard guard(mutex_);
    return errorTexts_;
}

void UploadAlertRecorder::showDVAlertWithShowsSuppressionButton(bool, const QString& actionName, const DVError& error,
                                                                std::function<void()> closed)
{
    // Code 403039 for an action "x" is kept as "x 403039". The lock is released again before
    // closed runs, so closed may call back into the recorder.
    add(QStringLiteral("%1 %2").arg(actionName).arg(error.code()), error);
    if (closed)
        closed();
}

void UploadAlertRecorder::showAuthenticateAlertWithShowsSuppressionButton(bool, const QString& actionName, const QUrl& url,
                                                                          const DVError& error, std::function<void()> closed)
{
    {
        std::lock_guard guard(mutex_);
        urls_ << url;
    }
    add(QStringLiteral("auth %1 %2").arg(actionName).arg(error.code()), error);
    if (closed)
        closed();
}

void UploadAlertRecorder::terminate()
{
    std::lock_guard guard(mutex_);
    events_ << QStringLiteral("terminate");
}

// Empties the events, so a second call gives only what came in between; the error texts and URLs
// keep accumulating.
QStringList UploadAlertRecorder::take()
{
    std::lock_guard guard(mutex_);
    return std::exchange(events_, {});
}

QList<QUrl> UploadAlertRecorder::urls() const
{
    std::lock_guard guard(mutex_);
    return urls_;
}

void UploadWindowRecorder::add(const QString& event)
{
    std::lock_guard guard(mutex_);
    events_ << event;
}

void UploadWindowRecorder::addTheUploadingCell1(const std::shared_ptr<DVDirectUpload>& record)
{
    // A call from another thread is recorded as an event of its own, without touching the record,
    // so a test comparing the events sees it.
    if (!Dispatch::isMainThread())
        add(QStringLiteral("add off main"));
    else
        add(QStringLiteral("add ") + PathComponents::lastPathComponent(record->backupPath()));
}

QStringList UploadWindowRecorder::take()
{
    std::lock_guard guard(mutex_);
    return std::exchange(events_, {});
}

void RecordingDriver::sendEtagAndSendNextPart(const QVariantMap& etagDic)
{
    std::lock_guard guard(mutex_);
    // Once one call arrives off the upload queue this stays false, whatever later calls do.
    allOnUploadQueue = allOnUploadQueue && DVFileCacheManager::sharedInstance().uploadQueue().isCurrent();
    tags_ << etagDic.value(QStringLiteral("Etag")).toString();
}

void RecordingDriver::caculateTheProgress(qint64 totalBytesSent)
{
    std::lock_guard guard(mutex_);
    progress_ << totalBytesSent;
}

QStringList RecordingDriver::tags()
{
    std::lock_guard guard(mutex_);
    return tags_;
}

QList<qint64> RecordingDriver::progress()
{
    std::lock_guard guard(mutex_);
    return progress_;
}

void UploadTest::SetUp()
{
    ServerCacheTest::SetUp();
    uploadAlerts = std::make_shared<UploadAlertRecorder>();
    DVAlertSink::install(uploadAlerts);
    windows = std::make_shared<UploadWindowRecorder>();
    DVUploadWindows::install(windows);
    // Read anew at each check, so a test can change reachable midway. The lambda holds this
    // fixture, which is why TearDown must reset it.
    DVUploadProtocol::setReachability([this] { return reachable.load(); });
    // The REST client (the name-clash suggestion) works on the writable record: the same sign-in.
    const DVGlobeInformation& shared = DVGlobeInformation::sharedGlobeInformation();
    DVGlobeInformation& writable = DVGlobeInformation::defaultGlobeInformation();
    writable.setServer(shared.server());
    writable.setAccount(shared.account());
    // Drops the badge events of the set-up, so a test sees only its own.
    badges->take();
}

void UploadTest::TearDown()
{
    // Must come first: tasks still queued may use the windows and the reachability switch reset
    // below.
    drainUploadQueue();
    DVUploadProtocol::setReachability(nullptr);
    DVUploadWindows::install(nullptr);
    ServerCacheTest::TearDown();
}

void UploadTest::drainUploadQueue()
{
    // Twice: a task may queue one more (the hand-off of a part, the next upload check).
    DVFileCacheManager::sharedInstance().uploadQueue().sync([] {});
    DVFileCacheManager::sharedInstance().uploadQueue().sync([] {});
}

std::shared_ptr<DVFileUpload> UploadTest::volumeRecord(const QString& name, qint64 size)
{
    const QString path = serverFile(name, size);
    auto record = DVFileCacheManager::getNewDVFileUploadWithDVItem(item(path));
    // A failed expectation does not stop the helper: the caller then gets the null record.
    EXPECT_TRUE(record);
    return record;
}

std::shared_ptr<DVDirectUpload> UploadTest::directRecord(const QString& name, const QByteArray& content)
{
    const QString path = localFiles.path() + QLatin1Char('/') + name;
    EXPECT_TRUE(TestSupport::writeFile(path, content));
    auto record = manager->createDVDirectUpload(path, docserver.library.docid);
    EXPECT_TRUE(record);
    return record;
}

QList<LoggedRequest> UploadTest::requests(const QString& target) const
{
    return const_cast<LocalDocServer&>(docserver).server().requestLog().entriesFor(target);
}
