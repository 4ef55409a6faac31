#pragma once
// The fixture of the upload driver tests: the volume driver installed as the engine, files saved into
// the volume and handed off, part faults, and waits for a record's status; the server's MD5 of a
// document and the parts it received.
#include "tests/upload/UploadFixture.h"

#include "cache/DVBlockCache.h"
#include "docserver/DocumentStore.h"
#include "docserver/FaultInjector.h"
#include "docserver/ObjectStorage.h"
#include "docserver/ServerContext.h"
#include "upload/DVFileUploader.h"

#include <QCryptographicHash>
#include <QFile>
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
    // The user writes the bytes into the file at the offset, in place, as an editor that does not read
    // the file whole; the blocks around the edit stay as the cache has them.
    void editInPlace(const QString& path, qint64 offset, const QByteArray& bytes)
    {
        const auto file = item(path);
        std::optional<DVError> error;
        EXPECT_EQ(DVBlockCache::writeRange(file, offset, quint64(bytes.size()), [&] {
            QFile cache(file->backupPath());
            return cache.open(QIODevice::ReadWrite) && cache.seek(offset) ? cache.write(bytes) : qint64(-1);
        }, &error), bytes.size());
        EXPECT_TRUE(manager->saveChanges());
    }
    // A fault on the uploads of parts.
    // times 0: every part until the test ends.
    void addPartFault(Fault::Kind kind, int delayMs, int skip, int times = 1)
    {
        Fault fault;
        fault.target = QStringLiteral("object.put");
        fault.kind = kind;
        fault.delayMs = delayMs;
        fault.skip = skip;
        fault.times = times;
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
        return waitForRecord(record, wanted, [] { return DVFileCacheManager::sharedInstance().uploadArray().isEmpty(); }, timeoutMs);
    }
    // Waits until the upload record (volume or direct) has the status and idle() holds, or the time is
    // up; its final status.
    qint64 waitForRecord(const std::shared_ptr<DVManagedObject>& record, qint64 wanted, const std::function<bool()>& idle,
                         int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        qint64 status = -1;
        do {
            drainUploadQueue();
            manager->submanagedObjectContext()->refreshObject(record, false);
            status = record->valueForKey(QStringLiteral("status")).toLongLong();
            if (status == wanted && idle())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (timer.elapsed() < timeoutMs);
        drainUploadQueue();
        return status;
    }
    // The MD5 of the content the server holds for the upload record's document.
    QByteArray serverMd5(const std::shared_ptr<DVManagedObject>& record)
    {
        manager->submanagedObjectContext()->refreshObject(record, false);
        const auto document = docserver.server().documents().find(record->valueForKey(QStringLiteral("identifier")).toString());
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
