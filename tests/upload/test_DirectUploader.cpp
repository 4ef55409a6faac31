// The direct upload driver against the local server: local files reach the chosen folder whole (each
// checked by the server's MD5 of the document), in parts or by digest; a source that is gone fails or,
// gone with removable media, waits; a direct and a volume upload share the upload queue part by part;
// and the direct queue runs one upload at a time.
#include "tests/upload/DirectUploaderTest.h"

#include "session/DVNetworking.h"

#include <QUuid>

using namespace TestSupport;

namespace {

TEST_F(DirectUploaderTest, LocalFilesReachTheFolderWhole)
{
    struct Case {
        QString name;
        qint64 size;
        bool serverHasIt;
        int parts;
        qint64 opType;
    };
    const Case cases[] = {
        {QStringLiteral("big.bin"), 10485760, false, 3, 0},
        {QStringLiteral("small.txt"), 1000, false, 1, 0},
        {QStringLiteral("twin.dat"), 300000, true, 0, 3},
    };
    int seed = 21;
    for (const Case& c : cases) {
        const QByteArray bytes = content(c.size, seed++);
        if (c.serverHasIt)
            docserver.addFile(QStringLiteral("original-") + c.name, bytes);
        const int before = partsSent();
        const auto record = directRecord(c.name, bytes);
        checkDirectUploads();
        ASSERT_EQ(waitForDirect(record, 2), 2) << c.name.toStdString();
        EXPECT_EQ(serverMd5(record), md5Of(bytes)) << c.name.toStdString();
        EXPECT_EQ(partsSent() - before, c.parts) << c.name.toStdString();
        const auto row = rows().last();
        const QString folder = DVNetworking::sharedNetworking().convertDisplayPathByDocID(docserver.library.docid);
        EXPECT_EQ(row->path(), folder + QLatin1Char('/') + c.name);
        EXPECT_EQ(row->opType(), c.opType) << c.name.toStdString();
        EXPECT_EQ(row->size(), c.size);
        EXPECT_EQ(row->fileExtension(), c.name.section(QLatin1Char('.'), -1));
    }
    EXPECT_EQ(windows->take().count(QStringLiteral("end direct")), 3);
    EXPECT_TRUE(uploadAlerts->take().isEmpty());
}

// A source gone from the user's disk fails for good (and the queue goes on with the next record); one
// gone with removable media waits for the disk to come back.
TEST_F(DirectUploaderTest, AGoneSourceFailsUnlessItsMediaWereRemoved)
{
    struct Case {
        QString path;
        qint64 status;
        int failedRows;
    };
    const Case cases[] = {
        {localFiles.path() + QStringLiteral("/gone.bin"), 3, 1},
        {QStringLiteral("/media/") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("/stick.bin"), 1, 0},
    };
    for (const Case& c : cases) {
        const int rowsBefore = int(rows().size());
        const auto gone = manager->createDVDirectUpload(c.path, docserver.library.docid);
        ASSERT_TRUE(gone);
        checkDirectUploads();
        EXPECT_EQ(waitForDirect(gone, c.status), c.status) << c.path.toStdString();
        EXPECT_EQ(uploadAlerts->take().size(), 1) << c.path.toStdString();
        int failed = 0;
        const auto all = rows();
        for (qsizetype i = rowsBefore; i < all.size(); ++i)
            failed += all[i]->error().isEmpty() ? 0 : 1;
        EXPECT_EQ(failed, c.failedRows) << c.path.toStdString();
        EXPECT_TRUE(gone->identifier().isEmpty());
    }
    // The queue is not held by either: the next record goes.
    const QByteArray bytes = content(5000, 3);
    const auto next = directRecord(QStringLiteral("after.bin"), bytes);
    checkDirectUploads();
    ASSERT_EQ(waitForDirect(next, 2), 2);
    EXPECT_EQ(serverMd5(next), md5Of(bytes));
}

TEST_F(DirectUploaderTest, DirectAndVolumeUploadsInterleavePartByPart)
{
    const QByteArray volumeBytes = content(10485760, 31);
    const QByteArray directBytes = content(10485760, 32);
    const auto volume = savedFile(QStringLiteral("volume.bin"), 2000, volumeBytes);
    const auto direct = directRecord(QStringLiteral("direct.bin"), directBytes);
    DVFileCacheManager::sharedInstance().resfreshUploadFile();
    checkDirectUploads();
    ASSERT_EQ(waitForStatus(volume, 2, 60000), 2);
    ASSERT_EQ(waitForDirect(direct, 2), 2);
    EXPECT_EQ(serverMd5(volume), md5Of(volumeBytes));
    EXPECT_EQ(serverMd5(direct), md5Of(directBytes));
    const QString v = volume->identifier();
    const QString d = direct->identifier();
    EXPECT_EQ(partDocids(), (QStringList{v, d, v, d, v, d}));
}

TEST_F(DirectUploaderTest, ASecondCheckStartsNoSecondUpload)
{
    addPartFault(Fault::Kind::Delay, 300, 0);
    const QByteArray firstBytes = content(10485760, 41);
    const QByteArray secondBytes = content(2000, 42);
    const auto first = directRecord(QStringLiteral("first.bin"), firstBytes);
    checkDirectUploads();
    DVFileCacheManager::sharedInstance().uploadQueue().sync([] {});
    const auto second = directRecord(QStringLiteral("second.bin"), secondBytes);
    checkDirectUploads();
    // The check ran between two parts of the first upload: the first still runs, the second waits.
    DVFileCacheManager::sharedInstance().uploadQueue().sync([] {});
    const auto running = DVDirectUploaderManager::sharedInstance().uploadtask();
    ASSERT_TRUE(running);
    EXPECT_EQ(running->objectID(), first->objectID());
    manager->submanagedObjectContext()->refreshObject(second, false);
    EXPECT_EQ(second->status(), 0);
    EXPECT_EQ(requests(QStringLiteral("file.predupload")).size(), 1);

    // The first upload's end starts the second.
    ASSERT_EQ(waitForDirect(first, 2), 2);
    ASSERT_EQ(waitForDirect(second, 2), 2);
    EXPECT_EQ(serverMd5(first), md5Of(firstBytes));
    EXPECT_EQ(serverMd5(second), md5Of(secondBytes));
    EXPECT_EQ(requests(QStringLiteral("file.predupload")).size(), 2);
}

// The transfer window pauses the upload while a part is on its way: the driver stops at the part's
// hand-off and frees the queue; once resumed, the same multi-part upload goes on and ends with the file.
TEST_F(DirectUploaderTest, APausedUploadStopsAtItsHandOffAndResumes)
{
    const QByteArray bytes = content(9000000, 51);
    const auto record = directRecord(QStringLiteral("paused.bin"), bytes);
    addPartFault(Fault::Kind::Delay, 800, 0);
    checkDirectUploads();
    waitUntil([this] { return partsSent() >= 1; }, 10000);
    record->setStatus(1);
    ASSERT_TRUE(manager->saveChanges());
    EXPECT_EQ(waitForDirect(record, 1), 1);
    EXPECT_EQ(partsSent(), 1);
    EXPECT_TRUE(requests(QStringLiteral("file.oscompleteupload")).isEmpty());

    record->setStatus(0);
    ASSERT_TRUE(manager->saveChanges());
    checkDirectUploads();
    ASSERT_EQ(waitForDirect(record, 2), 2);
    EXPECT_EQ(serverMd5(record), md5Of(bytes));
    EXPECT_EQ(requests(QStringLiteral("file.osinitmultiupload")).size(), 1);
    EXPECT_EQ(partsSent(), 4);
}

} // namespace
