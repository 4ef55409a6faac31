// Uploading unsynchronized files again from the transfer window, in this process against the local
// server with the disk service's coordinator and the volume driver: a file with content (also one whose
// upload was cancelled) goes to the server and leaves the list; a file whose cache file is empty is left
// alone and stays listed.
#include "Diskmere/DVFileSystemCoordinator.h"
#include "Diskmere/FileSystemClient.h"
#include "cache/DVBackupManager.h"
#include "cache/DVUploadEngine.h"
#include "cache/DVFileCacheManager.h"
#include "docserver/DocumentStore.h"
#include "service_windows/DVTaskManagerWC.h"
#include "service_windows/TransferCell.h"
#include "service_windows/TransferWindows.h"
#include "session/AlertPresenter.h"
#include "store/DVItemManager.h"
#include "store/FileSystem/DVFileUpload.h"
#include "store/FileSystem/DVItem.h"
#include "tests/Diskmere/ServiceFixture.h"
#include "upload/DVFileUploader.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QPushButton>

namespace {

const QString kTeam = QStringLiteral("/GroupDocuments.localized/Team");

class TransferReuploadTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        AlertPresenter::setAutomaticMode(true);
        FileSystemClient* client = FileSystemClient::defaultClient();
        ASSERT_NE(client, nullptr);
        coordinator = client->fileSystemCoordinator();
        store = coordinator->itemManager();
        for (const QString& folder : {QStringLiteral("/"), QStringLiteral("/GroupDocuments.localized"), kTeam})
            ASSERT_TRUE(client->contentsOfDirectoryAtPath(folder, nullptr).has_value());
        DVFileUploader::installAsEngine();
        transfer = TransferWindows::install(store);
    }
    void TearDown() override
    {
        TransferWindows::uninstall();
        transfer.reset();
        QApplication::closeAllWindows();
        DVUploadEngine::install(nullptr);
        AlertPresenter::setAutomaticMode(std::nullopt);
        ServiceTest::TearDown();
    }
    // A file made in the library on the volume whose first upload failed: its cache file holds the content.
    std::shared_ptr<DVItem> failedFile(const QString& name, const QByteArray& content)
    {
        const QString displayPath = kTeam + QLatin1Char('/') + name;
        const std::shared_ptr<DVItem> file = store->createFileWithDisplayPath(displayPath);
        EXPECT_TRUE(file);
        const QString cache = coordinator->backupManager()->renderFileWithKey(displayPath, coordinator->backupManager()->temporaryFolder());
        EXPECT_TRUE(TestSupport::writeFile(cache, content));
        file->setBackupPath(cache);
        file->setFlag(DVItemFlagSyncFile); // a file of a library, as the volume's create makes it
        file->setSyncState(5);
        EXPECT_TRUE(store->saveChanges());
        return file;
    }
    static std::optional<Document> onServer(const QString& name)
    {
        const std::optional<Document> library = docServer().documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
        return library ? docServer().documents().childNamed(library->docid, name) : std::nullopt;
    }
    static QStringList names(DVTaskManagerWC* wc)
    {
        QStringList listed;
        for (int row = 0; row < wc->failedDocArr().size(); ++row)
            listed << wc->tableViewViewForRow(wc->failedDocTableView(), row).fileName;
        return listed;
    }

    DVFileSystemCoordinator* coordinator = nullptr;
    DVItemManager* store = nullptr;
    std::shared_ptr<TransferWindows> transfer;
};

TEST_F(TransferReuploadTest, UploadAgainSendsTheFileAndAnEmptyCacheFileStaysListed)
{
    const QByteArray content = "sent again from the transfer window";
    failedFile(QStringLiteral("again.txt"), content);
    failedFile(QStringLiteral("empty.txt"), QByteArray());
    // One cancelled from the uploading tab: its record failed (3), the file unsynchronized.
    const auto cancelled = DVFileCacheManager::getNewDVFileUploadWithDVItem(failedFile(QStringLiteral("also.txt"), "also"));
    ASSERT_TRUE(cancelled);
    ASSERT_TRUE(DVFileCacheManager::sharedInstance().deleteUpload(cancelled->objectID()));

    DVFileCacheManager::sharedInstance().showFileTransferWindow();
    DVTaskManagerWC* wc = transfer->dvTaskManagerWc();
    ASSERT_TRUE(wc);
    wc->showUnsynchronizedView();
    ASSERT_EQ(names(wc), (QStringList{QStringLiteral("again.txt"), QStringLiteral("empty.txt"), QStringLiteral("also.txt")}));
    EXPECT_TRUE(wc->uploadAllFailedDocButton()->isEnabled());

    wc->uploadFailedDoc(0);
    EXPECT_EQ(names(wc), (QStringList{QStringLiteral("empty.txt"), QStringLiteral("also.txt")}));
    wc->uploadAllFailedDoc();
    EXPECT_EQ(names(wc), QStringList{QStringLiteral("empty.txt")});

    // Both go to the server; the empty one was left alone.
    ASSERT_TRUE(TestSupport::waitUntil([] { return onServer(QStringLiteral("again.txt")) && onServer(QStringLiteral("also.txt")); }, 60000));
    EXPECT_EQ(store->itemWithDisplayPath(kTeam + QStringLiteral("/empty.txt"))->syncState(), 5);
    EXPECT_FALSE(onServer(QStringLiteral("empty.txt")));
}

} // namespace
