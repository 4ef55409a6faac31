// The older whole-file transfers (upload in one request, whole-file download through the file service)
// against the local document server, and the download records of "download.info".
#include "tests/cache/CacheFixture.h"

#include "cache/AuthRequest.h"
#include "cache/DVDownloadFileInformationManager.h"
#include "cache/DVFileServiceRequest.h"
#include "cache/DVFileSlice.h"
#include "cache/DVFileTransmission.h"
#include "docserver/DocumentStore.h"
#include "docserver/FaultInjector.h"
#include "docserver/RequestLog.h"
#include "session/DVPathIndicator.h"

#include <QFile>
#include <QJsonDocument>

using namespace TestSupport;

// Each transfer is judged from several sides: the item and its cache record, the bytes in the
// cache file, and what the local server stored or logged. The item is looked up again by path
// after a transfer, so the checks see what the tree holds and not an older pointer.
class TransmissionTest : public ServerCacheTest {
protected:
    // A file made on the volume in the library and never uploaded (path "local", state 4).
    std::shared_ptr<DVItem> localFile(const QString& name, const QByteArray& content)
    {
        listServerTeam();
        const std::shared_ptr<DVItem> team = item(QStringLiteral("/GroupDocuments.localized/Team"));
        const auto made = std::dynamic_pointer_cast<DVItem>(manager->insertNewItemWithDisplayName1(
            name, QStringLiteral("DVItem"), DVItemFlagSyncFile, team->managedObjectContext()));
        // The item joins its folder before displayPath() is read below, because the cache entry is
        // named by that path.
        team->addChildObject(made);
        made->setPath(DVItemPathLocal);
        made->setSyncState(4);
        made->setBackupPath(backup->renderFileWithKey(made->displayPath(), backup->persistentFolder()));
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(writeFile(made->backupPath(), content));
        EXPECT_TRUE(manager->saveChanges());
        return made;
    }

    QJsonObject lastBodyOf(const QString& target)
    {
        const auto entries = docserver.server().requestLog().entriesFor(target);
        // last() must not be called on an empty list. With no request logged the empty object
        // yields empty strings and zeros, so the comparisons fail instead of crashing.
        return entries.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(entries.last().body).object();
    }
};

TEST_F(TransmissionTest, UploadsNewContentOfAServerFile)
{
    const QString path = serverFile(QStringLiteral("plan.txt"), 1000);
    const QString before = item(path)->rev();
    const QByteArray edited("edited content");
    // The content goes straight into the cache file, so the upload has to take its bytes from
    // there.
    ASSERT_TRUE(writeFile(item(path)->backupPath(), edited));
    const auto transmission = DVFileTransmission::transmissionWithFile(item(path));
    std::optional<DVError> error;
    ASSERT_TRUE(transmission->uploadWithBlock(&error)) << error->debugDescription().toStdString();
    EXPECT_FALSE(error);

    const auto stored = docserver.server().documents().find(item(path)->identifier());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size, edited.size());
    // The new revision must agree in four places: the server's document, the item, the cache
    // record and the request that ended the upload.
    EXPECT_EQ(item(path)->rev(), stored->rev);
    EXPECT_NE(item(path)->rev(), before);
    EXPECT_EQ(item(path)->syncState(), 3);
    EXPECT_EQ(item(path)->dvFileCache()->cRev(), stored->rev);
    EXPECT_EQ(lastBodyOf(QStringLiteral("file.osbeginupload")).value("docid").toString(), stored->docid);
    EXPECT_EQ(lastBodyOf(QStringLiteral("file.osendupload")).value("rev").toString(), stored->rev);
}

TEST_F(TransmissionTest, AFileWithoutIdentifierIsUploadedIntoItsFolder)
{
    const std::shared_ptr<DVItem> made = localFile(QStringLiteral("new.txt"), "brand new");
    const QString path = made->displayPath();
    std::optional<DVError> error;
    ASSERT_TRUE(DVFileTransmission::transmissionWithFile(made)->uploadWithBlock(&error));

    const QJsonObject begun = lastBodyOf(QStringLiteral("file.osbeginupload"));
    // The item has no identifier of its own yet, so the request names the library as the parent
    // and passes the file name separately.
    EXPECT_EQ(begun.value("docid").toString(), docserver.library.docid);
    EXPECT_EQ(begun.value("name").toString(), QStringLiteral("new.txt"));
    EXPECT_EQ(begun.value("ondup").toInt(), 3);
    // "brand new" is 9 bytes long.
    EXPECT_EQ(begun.value("length").toInteger(), 9);
    const std::shared_ptr<DVItem> uploaded = item(path);
    EXPECT_FALSE(uploaded->identifier().isEmpty());
    // The upload clears the "local" mark and fills in the identifier, so the next upload goes to
    // the document itself.
    EXPECT_TRUE(uploaded->path().isNull());
    EXPECT_EQ(uploaded->syncState(), 3);
    const auto stored = docserver.server().documents().find(uploaded->identifier());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, QStringLiteral("new.txt"));
    EXPECT_EQ(stored->rev, uploaded->rev());
}

TEST_F(TransmissionTest, AFailedUploadChangesNothingOnTheItem)
{
    const std::shared_ptr<DVItem> made = localFile(QStringLiteral("draft.txt"), "draft");
    Fault fault;
    // The fault hits the sending of the content, after the upload has begun. The item must still
    // look as if it had never been tried, or the file could not be uploaded again as a new one.
    fault.target = QStringLiteral("object.put");
    fault.times = 0;
    docserver.addFault(fault);
    std::optional<DVError> error;
    EXPECT_FALSE(DVFileTransmission::transmissionWithFile(made)->uploadWithBlock(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), DVServerErrorDomain);
    const std::shared_ptr<DVItem> after = item(made->displayPath());
    EXPECT_TRUE(after->identifier().isEmpty());
    EXPECT_EQ(after->path(), DVItemPathLocal);
    EXPECT_EQ(after->syncState(), 4);
    EXPECT_EQ(readFile(after->backupPath()), QByteArray("draft"));
}

TEST_F(TransmissionTest, AskingTheSmallestPartSize)
{
    const auto transmission = DVFileTransmission::transmission();
    transmission->setupMinSize();
    EXPECT_EQ(transmission->minSize(), 5 * 1024 * 1024);
    EXPECT_FALSE(DVFileTransmission::transmissionWithFile(nullptr));
    // The limit is 100 MiB, 100 * 1024 * 1024 = 104857600, and it is inclusive: one byte less is
    // not huge.
    EXPECT_FALSE(DVFileTransmission::numberIsHuge(104857599));
    EXPECT_TRUE(DVFileTransmission::numberIsHuge(104857600));
}

TEST_F(TransmissionTest, DownloadsTheWholeFileInTheBackground)
{
    const QString path = serverFile(QStringLiteral("whole.bin"), 150000);
    std::optional<DVError> error;
    // True means only that the download has started. The state is 2 on return and becomes 3 when
    // the content is in.
    ASSERT_TRUE(DVFileTransmission::transmissionWithFile(item(path))->downloadWithError(&error));
    EXPECT_EQ(item(path)->syncState(), 2);
    ASSERT_TRUE(waitUntil([&] { return item(path)->syncState() == 3; }));
    EXPECT_EQ(cacheFileBytes(path), content(150000));
    // 150000 bytes take three blocks of 65536, the last one 18,928 bytes long, and a whole-file
    // download must mark them all.
    EXPECT_EQ(bitmapOf(path), QByteArray("111"));
}

TEST_F(TransmissionTest, AFailedDownloadStoresNothingAndPutsTheStateBack)
{
    const QString path = serverFile(QStringLiteral("failing.bin"), 1000);
    Fault fault;
    fault.target = QStringLiteral("object");
    // Zero means the fault does not run out: it hits the background download and both synchronous
    // ones, until it is cleared below.
    fault.times = 0;
    docserver.addFault(fault);
    std::optional<DVError> error;
    ASSERT_TRUE(DVFileTransmission::transmissionWithFile(item(path))->downloadWithError(&error));
    // The start succeeded, so the failure shows only in the state going back from 2 to 1.
    ASSERT_TRUE(waitUntil([&] { return item(path)->syncState() == 1; }));
    // The cache file has its full length but only zeros, so no part of the error page was written.
    EXPECT_EQ(cacheFileBytes(path), QByteArray(1000, '\0'));

    // The synchronous forms: an error page is neither stored nor handed out as the content.
    std::optional<DVError> requestError;
    // This request still succeeds because the fault covers only the fetch of the object. Its reply
    // holds what the two synchronous calls need.
    const auto reply = DVFileServiceRequest::post(QStringLiteral("osdownload"), QVariantMap{{"docid", item(path)->identifier()}},
                                                  &requestError);
    ASSERT_TRUE(reply);
    const QVariantMap request = AuthRequest::dictionaryWithAuthRequestArray(reply->value("authrequest").toList());
    const auto transmission = DVFileTransmission::transmissionWithFile(item(path));
    EXPECT_FALSE(transmission->downloadWithInfomation(request, &error));
    EXPECT_TRUE(error);
    EXPECT_FALSE(transmission->downloadDataWithInfomation(request, &error));
    EXPECT_EQ(cacheFileBytes(path), QByteArray(1000, '\0'));

    docserver.server().faults().clear();
    // The same request data serves again once the fault is gone; the failed attempts did not use
    // it up.
    EXPECT_EQ(transmission->downloadDataWithInfomation(request, &error), content(1000));
    EXPECT_TRUE(transmission->downloadWithInfomation(request, &error));
    EXPECT_EQ(cacheFileBytes(path), content(1000));
}

TEST_F(TransmissionTest, AReplyNamingAnotherFileDownloadsNothing)
{
    const QString path = serverFile(QStringLiteral("named.bin"), 1000);
    // Only the local item is renamed. The server goes on answering with "named.bin", and that
    // mismatch is what must stop the download.
    item(path)->setName(QStringLiteral("renamed-here.bin"));
    ASSERT_TRUE(manager->saveChanges());
    // The display path follows the name, so the item has to be looked up under its new path.
    const QString renamed = pathOf(QStringLiteral("renamed-here.bin"));
    std::optional<DVError> error;
    EXPECT_FALSE(DVFileTransmission::transmissionWithFile(item(renamed))->downloadWithError(&error));
    EXPECT_TRUE(error);
    EXPECT_EQ(item(renamed)->syncState(), 1);
    // The refusal comes before a single byte of the object is requested.
    EXPECT_TRUE(docserver.objectRanges().isEmpty());
}

TEST(DownloadRecordsTest, BatchesSurviveInTheFile)
{
    EXPECT_EQ(DVFileSlice::sliceWithBeginOffset(65536, 100).description(),
              QStringLiteral("[DVFileSlice beginOffset: 65536 length: 100]"));

    const QString path = DVPathIndicator::pathForDownloadFileInformation();
    ASSERT_FALSE(path.isEmpty());
    // Records left by an earlier run would upset the counts below.
    QFile::remove(path);
    const auto manager = DVDownloadFileInformationManager::defaultManager();
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(manager->count(), 0);
    // With no batches there is still an object to ask, but it has no files; infoWithIndex()
    // returns nothing at all.
    EXPECT_FALSE(manager->latestInformation()->files());
    EXPECT_FALSE(manager->infoWithIndex(0));

    ASSERT_TRUE(manager->addFiles({"a", "b"}));
    ASSERT_TRUE(manager->addFiles({QVariantMap{{"docid", "d1"}}}));
    // A second manager sees both batches, so adding writes them to the file at once.
    const auto again = DVDownloadFileInformationManager::defaultManager();
    EXPECT_EQ(again->count(), 2);
    EXPECT_EQ(again->infos().first().toList(), (QVariantList{"a", "b"}));
    ASSERT_TRUE(again->cleanAll());
    EXPECT_EQ(DVDownloadFileInformationManager::defaultManager()->count(), 2);

    const auto first = again->infoWithIndex(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->index(), 0);
    // Empty at index 0 although batch 1 follows, so last() looks backwards and does not mean the
    // final batch.
    EXPECT_FALSE(first->last());
    ASSERT_TRUE(first->next());
    EXPECT_EQ(first->next()->index(), 1);
    EXPECT_FALSE(first->next()->next());
    // Two batches have the indexes 0 and 1; asking beyond them gives nothing.
    EXPECT_FALSE(again->infoWithIndex(2));
    EXPECT_EQ(again->latestInformation()->index(), 1);
}
