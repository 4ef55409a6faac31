// The volume upload driver against the local server: files saved into the volume reach the server whole
// (each checked by the server's MD5 of the document), in parts by the part-count rule, by digest when the
// server holds the content already, after fetching the blocks a partial edit left missing, and resumed
// from the stored part record only while the file is unchanged.
#include "tests/upload/UploaderTest.h"

#include "upload/CompletionReply.h"
#include "upload/UploadPartPlan.h"
#include "upload/UploadResumeState.h"

#include <QFile>

using namespace TestSupport;

namespace {

// The part size and count rules, for the sizes the server's limits make interesting.
TEST(UploadPartPlanTest, PartSizesAndRanges)
{
    struct Case {
        qint64 size;
        qint64 partminsize;
        qint64 partmaxnum;
        quint64 partSize;
        quint64 count;
        qint64 lastLength;
    };
    const Case cases[] = {
        {10485760, 1048576, 10000, 4194304, 3, 2097152},
        {10485760, 8388608, 10000, 8388608, 2, 2097152},
        {104857600, 4194304, 10, 12582912, 9, 4194304},
        {8388608, 4194304, 10000, 4194304, 3, 0},
        {4194304, 4194304, 10000, 4194304, 2, 0},
        {0, 4194304, 10000, 4194304, 1, 0},
        // No limit given: the part size stays.
        {104857600, 4194304, 0, 4194304, 26, 0},
    };
    for (const Case& c : cases) {
        const QVariantMap reply{{"partminsize", c.partminsize}, {"partmaxnum", c.partmaxnum}};
        const quint64 partSize = UploadPartPlan::partSizeFromOption(reply, quint64(c.size));
        EXPECT_EQ(partSize, c.partSize) << c.size;
        EXPECT_EQ(UploadPartPlan::partCount(quint64(c.size), partSize), c.count) << c.size;
        EXPECT_EQ(UploadPartPlan::partRange(quint64(c.size), partSize, c.count).length, c.lastLength) << c.size;
        EXPECT_EQ(UploadPartPlan::partRange(quint64(c.size), partSize, c.count).offset, qint64((c.count - 1) * partSize));
    }
    // A server without multi-part settings: never a part size of 0.
    EXPECT_EQ(UploadPartPlan::partSizeFromOption({{"errcode", 501002}}, 100), UploadPartPlan::kMinPartSize);
}

TEST(UploadResumeStateTest, FingerprintTravelsWithTheParts)
{
    const QVariantMap parts{{"1", QVariantList{"tag1", 4194304}}, {"2", QVariantList{"tag2", 1048576}}};
    const UploadFingerprint fingerprint{5242880, 1700000000123456, 4194304};
    const QString text = UploadResumeState::partRecordText(parts, fingerprint);
    EXPECT_EQ(UploadResumeState::partsOf(text), parts);
    EXPECT_EQ(UploadResumeState::fingerprintOf(text), fingerprint);
    // A record from before fingerprints, or none: nothing to resume with.
    EXPECT_FALSE(UploadResumeState::fingerprintOf(QStringLiteral("{\"1\": [\"t\", 5]}")));
    EXPECT_TRUE(UploadResumeState::partsOf(QString()).isEmpty());
}

// Real multi-part uploads: the server ends up with exactly the file, whatever the last part holds.
TEST_F(FileUploaderTest, MultiPartUploadsEndWithTheFile)
{
    struct Case {
        qint64 size;
        int parts;
    };
    const Case cases[] = {{10485760, 3}, {4194304, 2}, {0, 1}, {1000, 1}};
    int seed = 11;
    for (const Case& c : cases) {
        const QByteArray bytes = content(c.size, seed++);
        const int before = partsSent();
        const auto record = savedFile(QStringLiteral("file%1.bin").arg(c.size), 2000, bytes);
        ASSERT_EQ(uploadAndWait(record), 2) << c.size;
        EXPECT_EQ(serverMd5(record), md5Of(bytes)) << c.size;
        EXPECT_EQ(partsSent() - before, c.parts) << c.size;
        const auto file = item(pathOf(QStringLiteral("file%1.bin").arg(c.size)));
        EXPECT_EQ(file->syncState(), 3);
        EXPECT_EQ(file->rev(), record->rev());
        EXPECT_TRUE(record->uploadid().isEmpty());
        EXPECT_FALSE(bitmapOf(file->displayPath()).contains('0'));
    }
    EXPECT_TRUE(badges->take().contains(QStringLiteral("local ") + pathOf(QStringLiteral("file0.bin"))));
}

TEST_F(FileUploaderTest, ContentTheServerHoldsGoesByDigest)
{
    const QByteArray bytes = content(300000, 5);
    docserver.addFile(QStringLiteral("twin.bin"), bytes);
    const auto record = savedFile(QStringLiteral("copy.bin"), 1000, bytes);
    ASSERT_EQ(uploadAndWait(record), 2);
    EXPECT_EQ(serverMd5(record), md5Of(bytes));
    EXPECT_TRUE(requests(QStringLiteral("file.osinitmultiupload")).isEmpty());
    EXPECT_EQ(item(pathOf(QStringLiteral("copy.bin")))->syncState(), 3);
}

// An edit of a few bytes of a file never read whole: the server's bytes around it are fetched first.
TEST_F(FileUploaderTest, PartialEditUploadsTheServersBytesAroundIt)
{
    const QString path = serverFile(QStringLiteral("edited.bin"), 300000);
    QByteArray expected = content(300000);
    const QByteArray edit("EDITED");
    editInPlace(path, 70000, edit);
    expected.replace(70000, edit.size(), edit);
    const auto record = DVFileCacheManager::getNewDVFileUploadWithDVItem(item(path));
    ASSERT_EQ(uploadAndWait(record), 2);
    EXPECT_EQ(serverMd5(record), md5Of(expected));
}

// The blocks such an edit lacks can come only from the revision the edit was made on. Once the server
// holds a newer one they never can: the record fails with its row and alert. A broken connection is no
// such end: the record waits for the next check, and nothing is shown.
TEST_F(FileUploaderTest, AnEditWhoseBlocksCannotBeFetchedFailsOnlyForANewerRevision)
{
    struct Case {
        const char* name;
        bool newerRevision;
        qint64 status;
        qint64 syncState;
        int alerts;
    };
    const Case cases[] = {{"newer revision", true, 3, 5, 1}, {"connection dropped", false, 0, 2, 0}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = serverFile(QStringLiteral("stale%1.bin").arg(n++), 300000);
        editInPlace(path, 70000, "EDITED");
        const QString docid = item(path)->identifier();
        if (c.newerRevision) {
            const QByteArray next(300000, 'n');
            const QString object = docserver.server().context().objects.putData(next);
            docserver.server().documents().replaceContent(docid, object, next.size(), 1);
            item(path)->setHeldDownloadRequest({}, {});
        } else {
            Fault drop;
            drop.target = QStringLiteral("object");
            drop.kind = Fault::Kind::Drop;
            drop.docid = docid;
            drop.times = 0;
            docserver.addFault(drop);
        }
        item(path)->setSyncState(2);
        const auto record = DVFileCacheManager::getNewDVFileUploadWithDVItem(item(path));
        const int rowsBefore = int(manager->submanagedObjectContext()->fetch<DVLog>(DVFetchRequest(QStringLiteral("DVLog"))).size());
        DVFileCacheManager::sharedInstance().resfreshUploadFile();
        drainUploadQueue();
        manager->submanagedObjectContext()->refreshObject(record, false);
        EXPECT_EQ(record->status(), c.status);
        EXPECT_EQ(item(path)->syncState(), c.syncState);
        EXPECT_TRUE(DVFileCacheManager::sharedInstance().uploadArray().isEmpty());
        EXPECT_EQ(uploadAlerts->take().size(), c.alerts);
        EXPECT_EQ(manager->submanagedObjectContext()->fetch<DVLog>(DVFetchRequest(QStringLiteral("DVLog"))).size() - rowsBefore,
                  c.alerts);
        EXPECT_TRUE(requests(QStringLiteral("file.predupload")).isEmpty());
        EXPECT_EQ(bitmapOf(path), QByteArray("01000"));
    }
}

TEST_F(FileUploaderTest, AFileSavedAgainDuringItsUploadEndsWithTheLastContent)
{
    const QByteArray first = content(9000000, 3);
    const QByteArray last = content(9000000, 4);
    const auto record = savedFile(QStringLiteral("again.bin"), 1000, first);
    addPartFault(Fault::Kind::Delay, 1500, 0);
    DVFileCacheManager::sharedInstance().resfreshUploadFile();
    waitUntil([] { return !DVFileCacheManager::sharedInstance().uploadArray().isEmpty(); }, 5000);
    // The user saves again while the first part is on its way.
    saveAgain(QStringLiteral("again.bin"), last);
    // The first upload ends with the record waiting again, and the next upload sends the last content.
    ASSERT_EQ(waitForStatus(record, 2, 60000), 2);
    EXPECT_EQ(serverMd5(record), md5Of(last));
}

// A multi-part upload of five parts cut off after its third part: the record waits with its resume state.
class ResumedUploadTest : public FileUploaderTest {
protected:
    static constexpr qint64 kFiveParts = 4 * 4194304 + 1000;

    std::shared_ptr<DVFileUpload> interruptedAfterPart3(const QByteArray& bytes)
    {
        auto record = savedFile(QStringLiteral("resumed.bin"), 1000, bytes);
        addPartFault(Fault::Kind::Drop, 0, 3);
        DVFileCacheManager::sharedInstance().resfreshUploadFile();
        waitUntil([this] { return partsSent() >= 4; }, 30000);
        EXPECT_EQ(waitForStatus(record, 0, 10000), 0);
        manager->submanagedObjectContext()->refreshObject(record, false);
        EXPECT_EQ(record->uploadPartIndex(), 3);
        EXPECT_EQ(UploadResumeState::partsOf(record->partsMessageDic()).size(), 3);
        uploadId = record->uploadid();
        EXPECT_FALSE(uploadId.isEmpty());
        return record;
    }
    QString uploadId;
};

TEST_F(ResumedUploadTest, ResumeSendsOnlyTheMissingParts)
{
    const QByteArray bytes = content(kFiveParts, 21);
    const auto record = interruptedAfterPart3(bytes);
    const int partsBefore = partsSent();
    const auto initsBefore = requests(QStringLiteral("file.osinitmultiupload")).size();
    ASSERT_EQ(uploadAndWait(record), 2);
    EXPECT_EQ(partsSent() - partsBefore, 2);
    EXPECT_EQ(requests(QStringLiteral("file.osinitmultiupload")).size(), initsBefore);
    const QList<LoggedRequest> objects = requests(QStringLiteral("object"));
    QStringList lastTwo;
    for (const LoggedRequest& r : objects) {
        if (r.method == QLatin1String("PUT"))
            lastTwo << r.query.section(QStringLiteral("partnumber="), 1, 1);
    }
    EXPECT_EQ(lastTwo.mid(lastTwo.size() - 2), (QStringList{"4", "5"}));
    EXPECT_EQ(serverMd5(record), md5Of(bytes));
    EXPECT_EQ(docserver.server().documents().children(docserver.library.docid).size(), 1);
}

TEST_F(ResumedUploadTest, AFileChangedSinceIsSentWhole)
{
    const auto record = interruptedAfterPart3(content(kFiveParts, 22));
    const QByteArray changed = content(kFiveParts, 23);
    saveAgain(QStringLiteral("resumed.bin"), changed);
    const int partsBefore = partsSent();
    ASSERT_EQ(uploadAndWait(record), 2);
    EXPECT_EQ(partsSent() - partsBefore, 5);
    EXPECT_EQ(serverMd5(record), md5Of(changed));
}

// Object storage's refusal of a completion (its own 409, no JSON reply) announces no document for the
// refused parts. The upload begins anew once; refused again, the record fails with its row and alert,
// and no completion is sent after that.
TEST_F(FileUploaderTest, ARefusedCompletionBeginsAnewOnceThenFails)
{
    struct Case {
        const char* name;
        int refusals; // 0: every completion
        qint64 status;
        qsizetype completions;
        qsizetype alerts;
    };
    const Case cases[] = {
        {"refused-once.bin", 1, 2, 2, 0},
        {"refused-always.bin", 0, 3, 2, 1},
    };
    int seed = 31;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        docserver.server().requestLog().clear();
        const QByteArray bytes = content(5000000, seed++);
        const auto record = savedFile(QString::fromLatin1(c.name), 1000, bytes);
        Fault refuse;
        refuse.target = QStringLiteral("object.post");
        refuse.kind = Fault::Kind::RefuseCompletion;
        refuse.times = c.refusals;
        docserver.addFault(refuse);
        const qsizetype rowsBefore = manager->submanagedObjectContext()->fetch<DVLog>(DVFetchRequest(QStringLiteral("DVLog"))).size();
        DVFileCacheManager::sharedInstance().resfreshUploadFile();
        EXPECT_EQ(waitForStatus(record, c.status, 30000), c.status);
        EXPECT_EQ(requests(QStringLiteral("file.osinitmultiupload")).size(), 2);
        EXPECT_EQ(requests(QStringLiteral("file.oscompleteupload")).size(), c.completions);
        EXPECT_TRUE(DVFileCacheManager::sharedInstance().uploadArray().isEmpty());
        // One row either way: the upload's, or its failure's.
        EXPECT_EQ(manager->submanagedObjectContext()->fetch<DVLog>(DVFetchRequest(QStringLiteral("DVLog"))).size() - rowsBefore, 1);
        EXPECT_EQ(uploadAlerts->take().size(), c.alerts);
        if (c.status == 2) {
            EXPECT_EQ(serverMd5(record), md5Of(bytes));
        } else {
            EXPECT_TRUE(requests(QStringLiteral("file.osendupload")).isEmpty());
        }
        docserver.server().faults().clear();
    }
}

TEST_F(FileUploaderTest, APauseBeforeThePartsHandOffStopsTheDriver)
{
    const auto record = savedFile(QStringLiteral("paused.bin"), 1000, content(9000000, 32));
    addPartFault(Fault::Kind::Delay, 800, 0);
    DVFileCacheManager::sharedInstance().resfreshUploadFile();
    waitUntil([this] { return partsSent() >= 1; }, 10000);
    record->setStatus(1); // the transfer window pauses it while the first part is on its way
    ASSERT_TRUE(manager->saveChanges());
    waitUntil([] { return DVFileCacheManager::sharedInstance().uploadArray().isEmpty(); }, 10000);
    drainUploadQueue();
    EXPECT_TRUE(DVFileCacheManager::sharedInstance().uploadArray().isEmpty());
    EXPECT_EQ(partsSent(), 1);
    EXPECT_TRUE(requests(QStringLiteral("file.oscompleteupload")).isEmpty());
    manager->submanagedObjectContext()->refreshObject(record, false);
    EXPECT_EQ(record->status(), 1);
}

// Records that can never run fail with their row and alert, and send nothing.
TEST_F(FileUploaderTest, ARecordThatCanNeverRunFails)
{
    const std::function<void(const std::shared_ptr<DVItem>&)> spoilers[] = {
        [](const std::shared_ptr<DVItem>& file) { file->setFlag(DVItemFlagSyncDirectory); },
        [](const std::shared_ptr<DVItem>& file) { QFile::remove(file->backupPath()); },
    };
    int n = 0;
    for (const auto& spoil : spoilers) {
        const QString name = QStringLiteral("never%1.bin").arg(n++);
        const auto record = savedFile(name, 1000, content(3000, n));
        spoil(item(pathOf(name)));
        ASSERT_TRUE(manager->saveChanges());
        DVFileCacheManager::sharedInstance().resfreshUploadFile();
        EXPECT_EQ(waitForStatus(record, 3, 10000), 3) << name.toStdString();
        EXPECT_TRUE(requests(QStringLiteral("file.predupload")).isEmpty()) << name.toStdString();
        EXPECT_EQ(uploadAlerts->take().size(), 1) << name.toStdString();
    }
    EXPECT_EQ(manager->submanagedObjectContext()->fetch<DVLog>(DVFetchRequest(QStringLiteral("DVLog"))).size(), 2);
}

// A file that went before its upload ran (removed, or its cache file given up for another's) is no
// failure the user asked for: its record goes without a row or an alert, and nothing is sent.
TEST_F(FileUploaderTest, AFileGoneBeforeItsUploadIsDroppedWithoutAnAlert)
{
    const std::function<void(const std::shared_ptr<DVItem>&)> removals[] = {
        [this](const std::shared_ptr<DVItem>& file) {
            QFile::remove(file->backupPath());
            manager->submanagedObjectContext()->deleteObject(file);
        },
        [](const std::shared_ptr<DVItem>& file) {
            QFile::remove(file->backupPath());
            file->setBackupPath(file->backupPath() + QStringLiteral(".other"));
        },
    };
    const qsizetype rowsBefore = manager->submanagedObjectContext()->fetch<DVLog>(DVFetchRequest(QStringLiteral("DVLog"))).size();
    int n = 0;
    for (const auto& remove : removals) {
        const QString name = QStringLiteral("gone%1.bin").arg(n++);
        SCOPED_TRACE(name.toStdString());
        const auto record = savedFile(name, 1000, content(3000, 50 + n));
        const DVObjectID recordID = record->objectID();
        remove(item(pathOf(name)));
        ASSERT_TRUE(manager->saveChanges());
        DVFileCacheManager::sharedInstance().resfreshUploadFile();
        waitUntil([&] { return !manager->submanagedObjectContext()->objectWithIDAs<DVFileUpload>(recordID); }, 10000);
        drainUploadQueue();
        EXPECT_FALSE(manager->submanagedObjectContext()->objectWithIDAs<DVFileUpload>(recordID));
        EXPECT_TRUE(DVFileCacheManager::sharedInstance().uploadArray().isEmpty());
    }
    EXPECT_TRUE(uploadAlerts->take().isEmpty());
    EXPECT_EQ(manager->submanagedObjectContext()->fetch<DVLog>(DVFetchRequest(QStringLiteral("DVLog"))).size(), rowsBefore);
    EXPECT_TRUE(requests(QStringLiteral("file.predupload")).isEmpty());
}

// After an upload every ancestor up to the category folder becomes 3 with the "local" badge, unless a
// sibling still waits for or is in upload; the root never changes.
TEST_F(FileUploaderTest, TheFolderWalkReleasesAncestorsUpToTheCategory)
{
    const QString team = QStringLiteral("/GroupDocuments.localized/Team");
    const QString category = QStringLiteral("/GroupDocuments.localized");
    const auto record = savedFile(QStringLiteral("walk.bin"), 1000, content(2000, 41));
    badges->take();
    ASSERT_EQ(uploadAndWait(record), 2);
    QStringList pushed = badges->take();
    EXPECT_TRUE(pushed.contains(QStringLiteral("local ") + pathOf(QStringLiteral("walk.bin")))) << pushed.join(", ").toStdString();
    EXPECT_TRUE(pushed.contains(QStringLiteral("local ") + team)) << pushed.join(", ").toStdString();
    EXPECT_TRUE(pushed.contains(QStringLiteral("local ") + category)) << pushed.join(", ").toStdString();
    EXPECT_FALSE(pushed.contains(QStringLiteral("local /")));
    EXPECT_EQ(item(team)->syncState(), 3);
    EXPECT_EQ(item(category)->syncState(), 3);
    EXPECT_NE(manager->rootItem()->syncState(), 3);

    // A sibling whose upload is paused holds its folders in transfer; a sibling never handed to the
    // upload (an empty file created and closed) holds nothing.
    serverFile(QStringLiteral("held.bin"), 1000);
    const auto paused = DVFileCacheManager::getNewDVFileUploadWithDVItem(item(pathOf(QStringLiteral("held.bin"))));
    ASSERT_TRUE(paused);
    paused->setStatus(1);
    serverFile(QStringLiteral("empty.py"), 0);
    item(pathOf(QStringLiteral("empty.py")))->setSyncState(4);
    item(team)->setSyncState(0);
    ASSERT_TRUE(manager->saveChanges());
    const auto again = saveAgain(QStringLiteral("walk.bin"), content(3000, 42));
    badges->take();
    ASSERT_EQ(uploadAndWait(again), 2);
    pushed = badges->take();
    EXPECT_TRUE(pushed.contains(QStringLiteral("local ") + pathOf(QStringLiteral("walk.bin"))));
    EXPECT_FALSE(pushed.contains(QStringLiteral("local ") + team));
    EXPECT_EQ(item(team)->syncState(), 2);
    EXPECT_EQ(item(category)->syncState(), 2);
}

// The completion reply splits into its body and its JSON part; one that cannot be split answers none.
TEST(CompletionReplyTest, SplitsOrRefuses)
{
    const QByteArray good = "--b1\n{\"uploadid\":\"u\",\"parts\":[]}\n--b1\n{\"authrequest\":[\"POST\",\"https://h/o\"]}\n--b1--";
    const auto split = CompletionReplySplit::getHeaderAndBodyData(good);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->body, QByteArray("{\"uploadid\":\"u\",\"parts\":[]}"));
    EXPECT_EQ(split->jsonPart.value("authrequest").toList().size(), 2);
    const QByteArray unusable[] = {
        "", "--b1", "--b1\n", "--b1\nbody only", "--b1\n{\"a\":1}\n--b1\nnot json\n--b1--",
    };
    for (const QByteArray& reply : unusable)
        EXPECT_FALSE(CompletionReplySplit::getHeaderAndBodyData(reply)) << reply.constData();
}

} // namespace
