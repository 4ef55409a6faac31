// An upload paused in the transfer window while a part is on its way, then resumed: it goes on from the
// part in flight while the file is unchanged, and begins anew, sending the file whole, when the file was
// saved again during the pause (the parts already sent belong to the old content).
#include "tests/upload/UploaderTest.h"

#include "upload/DVUploadRequest.h"

namespace {

constexpr qint64 kFiveParts = 4 * 4194304 + 1000;

// The part numbers of the object PUTs from the index on.
QStringList partNumbersFrom(const QList<LoggedRequest>& objects, qsizetype from)
{
    QStringList numbers;
    for (qsizetype i = from; i < objects.size(); ++i) {
        if (objects.at(i).method == QLatin1String("PUT"))
            numbers << objects.at(i).query.section(QStringLiteral("partnumber="), 1, 1);
    }
    return numbers;
}

} // namespace

class PausedUploadTest : public FileUploaderTest {
protected:
    // Pauses the running upload while its third part is on its way, as the transfer window does.
    void pauseDuringPart3(const std::shared_ptr<DVFileUpload>& record)
    {
        const int before = partsSent();
        addPartFault(Fault::Kind::Delay, 10000, 2);
        DVFileCacheManager::sharedInstance().resfreshUploadFile();
        waitUntil([&] { return partsSent() - before >= 3; }, 30000);
        ASSERT_EQ(partsSent() - before, 3);
        const auto uploader = std::dynamic_pointer_cast<DVFileUploader>(DVFileCacheManager::sharedInstance().currentUploader());
        ASSERT_TRUE(uploader);
        ASSERT_EQ(uploader->indexUploadTimes(), 3u);
        ASSERT_TRUE(DVFileCacheManager::sharedInstance().pauseUpload(record->objectID()));
        waitUntil([] { return DVFileCacheManager::sharedInstance().uploadArray().isEmpty(); }, 10000);
        drainUploadQueue();
        manager->submanagedObjectContext()->refreshObject(record, false);
        ASSERT_EQ(record->status(), 1);
    }
};

TEST_F(PausedUploadTest, AResumeGoesOnWhileTheFileIsUnchangedAndBeginsAnewOtherwise)
{
    struct Case {
        const char* name;
        bool savedDuringThePause;
        QStringList partsAfterResume;
        int newUploads;
    };
    const Case cases[] = {
        {"unchanged.bin", false, {"3", "4", "5"}, 0},
        {"changed.bin", true, {"1", "2", "3", "4", "5"}, 1},
    };
    int seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        const QByteArray first = content(kFiveParts, seed++);
        const QByteArray later = content(kFiveParts, seed++);
        const auto record = savedFile(name, 1000, first);
        pauseDuringPart3(record);
        const QString pausedUploadId = record->uploadid();
        ASSERT_FALSE(pausedUploadId.isEmpty());

        const qsizetype objectsBefore = requests(QStringLiteral("object")).size();
        const qsizetype initsBefore = requests(QStringLiteral("file.osinitmultiupload")).size();
        if (c.savedDuringThePause) {
            saveAgain(name, later); // the save queues the record again
        } else {
            ASSERT_TRUE(DVFileCacheManager::sharedInstance().resumeUpload(record->objectID()));
        }
        ASSERT_EQ(uploadAndWait(record), 2);
        EXPECT_EQ(serverMd5(record), md5Of(c.savedDuringThePause ? later : first));
        EXPECT_EQ(partNumbersFrom(requests(QStringLiteral("object")), objectsBefore), c.partsAfterResume);
        EXPECT_EQ(requests(QStringLiteral("file.osinitmultiupload")).size() - initsBefore, c.newUploads);
    }
}
