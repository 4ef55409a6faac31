#pragma once
// What the upload tests share: the cache fixture's store and local document server (HTTPS with its own
// CA), upload records of volume and direct uploads, and recorders for what the engine reaches up to:
// alerts (with the terminate request), the service windows' messages, and a driver's delegate.
#include "docserver/RequestLog.h"
#include "tests/cache/CacheFixture.h"
#include "upload/DVUploadWindows.h"
#include "upload/DVUploaderDelegate.h"

#include <QStringList>
#include <mutex>

// Records "<action> <code>" for a standard alert, "auth <action> <code>" for the authentication alert
// (its URL in urls()), and "terminate"; a closed callback runs at once, as if the user had closed it.
class UploadAlertRecorder : public DVAlertSink {
public:
    void showDVAlertWithShowsSuppressionButton(bool showsSuppressionButton, const QString& actionName,
                                               const DVError& error, std::function<void()> closed) override;
    void showAuthenticateAlertWithShowsSuppressionButton(bool showsSuppressionButton, const QString& actionName,
                                                         const QUrl& url, const DVError& error,
                                                         std::function<void()> closed) override;
    void terminate() override;
    QStringList take();
    QList<QUrl> urls() const;
    // Every error shown, as its debug description (texts and user information).
    QStringList errorTexts() const;

private:
    void add(const QString& event, const DVError& error);
    mutable std::mutex mutex_;
    QStringList events_;
    QList<QUrl> urls_;
    QStringList errorTexts_;
};

class UploadWindowRecorder : public DVUploadWindows {
public:
    void refreshUnsynchronizedCell() override { add(QStringLiteral("refresh")); }
    void dealWithFileEndDirectUpload(const DVObjectID&) override { add(QStringLiteral("end direct")); }
    void refreshUploadingCell1() override { add(QStringLiteral("start direct")); }
    // "add <file name>", or "add off main" when it came from another thread.
    void addTheUploadingCell1(const std::shared_ptr<DVDirectUpload>& record) override;
    QString destinationPathText() const override { return destination; }
    QStringList take();

    QString destination;

private:
    void add(const QString& event);
    std::mutex mutex_;
    QStringList events_;
};

// A driver as the client sees it: the tags handed over (and whether on "uploading.queue") and the
// progress figures.
class RecordingDriver : public DVFileObjectUploaderDelegate {
public:
    bool answersSendEtagAndSendNextPart() const override { return answers; }
    void sendEtagAndSendNextPart(const QVariantMap& etagDic) override;
    bool answersCaculateTheProgress() const override { return answers; }
    void caculateTheProgress(qint64 totalBytesSent) override;
    QStringList tags();
    QList<qint64> progress();

    bool answers = true;
    bool allOnUploadQueue = true;

private:
    std::mutex mutex_;
    QStringList tags_;
    QList<qint64> progress_;
};

class UploadTest : public ServerCacheTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A server file listed in the tree with its upload record (waiting, needUpload set).
    std::shared_ptr<DVFileUpload> volumeRecord(const QString& name, qint64 size = 1000);
    // A local file and its direct-upload record into the library.
    std::shared_ptr<DVDirectUpload> directRecord(const QString& name, const QByteArray& content);
    // The requests of one "service.method" (or "object") that reached the server.
    QList<LoggedRequest> requests(const QString& target) const;
    // Waits until the tasks queued on "uploading.queue" so far have run.
    static void drainUploadQueue();

    std::shared_ptr<UploadAlertRecorder> uploadAlerts;
    std::shared_ptr<UploadWindowRecorder> windows;
    std::atomic<bool> reachable{true};
    TestSupport::ScratchFolder localFiles;
};
