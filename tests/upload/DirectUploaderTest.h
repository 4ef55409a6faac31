#pragma once
// The fixture of the direct upload tests: the direct queue's check, waits for a direct record's status,
// the server's MD5 of its document, the transfer-log rows and the order in which parts were announced.
#include "tests/upload/UploaderTest.h"

#include "upload/DVDirectUploader.h"
#include "upload/DVDirectUploaderManager.h"

#include <QJsonDocument>
#include <QJsonObject>

class DirectUploaderTest : public FileUploaderTest {
protected:
    void TearDown() override
    {
        FileUploaderTest::TearDown();
        DVDirectUploaderManager::sharedInstance().setUploadtask(nullptr);
        DVDirectUploaderManager::sharedInstance().setCurrentUploader(nullptr);
    }
    static void checkDirectUploads()
    {
        DVFileCacheManager::sharedInstance().uploadQueue().async(
            [] { DVDirectUploaderManager::sharedInstance().checkDirectUploadTask(); });
    }
    // Waits until the record has the status and the direct queue is free; its final status.
    qint64 waitForDirect(const std::shared_ptr<DVDirectUpload>& record, qint64 wanted, int timeoutMs = 60000)
    {
        return waitForRecord(record, wanted, [] { return !DVDirectUploaderManager::sharedInstance().uploadtask(); }, timeoutMs);
    }
    QList<std::shared_ptr<DVLog>> rows()
    {
        return manager->submanagedObjectContext()->fetch<DVLog>(DVFetchRequest(QStringLiteral("DVLog")));
    }
    // The document ids of the parts announced, in the order the server received them.
    QStringList partDocids() const
    {
        QStringList docids;
        for (const LoggedRequest& r : requests(QStringLiteral("file.osuploadpart")))
            docids << QJsonDocument::fromJson(r.body).object().value(QStringLiteral("docid")).toString();
        return docids;
    }
};
