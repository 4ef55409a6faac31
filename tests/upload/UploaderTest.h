#pragma once
// The fixture of the upload driver tests: the volume driver installed as the engine, files saved into
// the volume and handed off, part faults, and waits for a record's status; the server's MD5 of a
// document and the parts it received.
#include "tests/upload/UploadFixture.h"

#include "cache/DVBlockCache.h"
#include "docserver/DocumentStore.h"
#include "docserver/FaultInjector.h"
#include "docserver/ObjectStorage.h"
#include "upload/DVFileUploader.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <thread>

inline QByteArray md5Of(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex(); }

class FileUploaderTest : public UploadTest {
protected:
    void SetUp() override
    {
        UploadTest::SetUp();
        DVFileUploader::installAsEngine();
    }
    void TearDown() override
    {
        DVUploadEngine::install(nullptr);
        UploadTest::TearDown();
    }

    // A server file of serverSize bytes whose content the user then replaced with content, handed off.
    std::shared_ptr<DVFileUpload> savedFile(const QString& name, qint64 serverSize, const QByteArray& content)
    {
        serverFile(name, serverSize);
        return saveAgain(name, content);
    }
    // The user saves new content into the file (the content replaced whole), handed off for upload.
    std::shared_ptr<DVFileUpload> saveAgain(const QString& name, const QByteArray& content)
    {
        const auto file = item(pathOf(name));
        EXPECT_TRUE(DVBlockCache::exchangeContents(file, [&] { return TestSupport::writeFile(file->backupPath(), content); }));
        EXPECT_TRUE(manager->saveChanges());
        return DVFileCacheManager::getNewDVFileUploadWithDVItem(file);
    }
    // A fault on the uploads of parts.
    void addPartFault(Fault::Kind kind, int delayMs, int skip)
    {
        Fault fault;
        fault.target = QStringLiteral("object.put");
        fault.kind = kind;
        fault.delayMs = delayMs;
        fault.skip = skip;
        docserver.addFault(fault);
    }
    static void waitUntil(const std::function<bool()>& done, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < timeoutMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Runs the upload check and waits until the record is done (or the time is up); its final status.
    qint64 uploadAndWait(const std::shared_ptr<DVFileUpload>& record, int timeoutMs = 60000)
    {
        DVFileCacheManager::sharedInstance().resfreshUploadFile();
        return waitForStatus(record, 2, timeoutMs);
    }
    qint64 waitForStatus(const std::shared_ptr<DVFileUpload>& record, qint64 wanted, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        qint64 status = -1;
        do {
            drainUploadQueue();
            manager->submanagedObjectContext()->refreshObject(record, false);
            status = record->status();
            if (status == wanted && DVFileCacheManager::sharedInstance().uploadArray().isEmpty())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (timer.elapsed() < timeoutMs);
        drainUploadQueue();
        return status;
    }
    // The MD5 of the content the server holds for the record's document.
    QByteArray serverMd5(const std::shared_ptr<DVFileUpload>& record)
    {
        manager->submanagedObjectContext()->refreshObject(record, false);
        const auto document = docserver.server().documents().find(record->identifier());
        if (!document)
            return "no document";
        return md5Of(TestSupport::readFile(docserver.server().objects().pathOf(document->object)));
    }
    int partsSent() const
    {
        const QList<LoggedRequest> objects = requests(QStringLiteral("object"));
        return int(std::count_if(objects.begin(), objects.end(), [](const LoggedRequest& r) { return r.method == "PUT"; }));
    }
};
