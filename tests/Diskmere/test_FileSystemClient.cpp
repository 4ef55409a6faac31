// The file-system adapter and the coordinator in this process, against the local server: what the
// volume layer gets for the operations served so far.
#include "tests/Diskmere/ServiceFixture.h"

#include "Diskmere/DVFileSystemCoordinator.h"
#include "Diskmere/FileSystemClient.h"
#include "Diskmere/ServiceController.h"
#include "cache/DVFileHandle.h"
#include "platform/FileAttributes.h"
#include "platform/Paths.h"
#include "store/DVItemManager.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using TestSupport::logContains;

namespace {

// A socket file whose server has gone, as a killed service leaves it.
void leaveStaleSocket(const QString& path)
{
    // bind() makes the socket file but no folders, so the parent has to exist first.
    QDir().mkpath(QFileInfo(path).path());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // The zeroed address keeps the path terminated: at most one byte less than sun_path holds is
    // copied in, so the last byte stays 0.
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    ::strncpy(address.sun_path, bytes.constData(), sizeof address.sun_path - 1);
    // bind() puts the file on disk, and closing the descriptor does not remove it. The path is
    // left with nobody listening, and another plain bind() to it would fail with EADDRINUSE.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

} // namespace

// Runs against the default client of this process, which the tests share. They therefore list the
// folders they need themselves and do not count on what another test left in the store.
class FileSystemClientTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        // Once per process: the helper does not unlink an existing file, so a second bind() on the
        // same path would fail. The socket is laid down before defaultClient() is asked for, so
        // that the leftover file is there before the client is used.
        static bool made = false;
        if (!made) {
            ASSERT_TRUE(Paths::ensureRuntimeDirectory());
            leaveStaleSocket(QDir(Paths::runtimeDirectory()).filePath(QStringLiteral("search_socket")));
            made = true;
        }
        client = FileSystemClient::defaultClient();
        ASSERT_NE(client, nullptr);
    }
    // Borrowed from defaultClient(); the fixture does not delete it.
    FileSystemClient* client = nullptr;
};

TEST_F(FileSystemClientTest, StaleLinkSearchSocketIsReplaced)
{
    // Asserted because the next line goes through the pointer.
    ASSERT_NE(client->fileSystemCoordinator()->server(), nullptr);
    EXPECT_TRUE(client->fileSystemCoordinator()->server()->isListening());
    EXPECT_FALSE(logContains(QStringLiteral("Could not start server")));
}

TEST_F(FileSystemClientTest, RootAndCategoryListingsComeFromTheLibraryList)
{
    FileSystemError error;
    // The optional tells "no such folder" from "an empty folder": a folder without entries still
    // has a value, an empty list.
    const std::optional<QStringList> root = client->contentsOfDirectoryAtPath(QStringLiteral("/"), &error);
    ASSERT_TRUE(root.has_value());
    EXPECT_TRUE(root->contains(QStringLiteral("GroupDocuments.localized")));
    EXPECT_TRUE(root->contains(QStringLiteral(".Trashes")));
    const auto category = client->contentsOfDirectoryAtPath(QStringLiteral("/GroupDocuments.localized"), &error);
    ASSERT_TRUE(category.has_value());
    EXPECT_TRUE(category->contains(QStringLiteral("Team")));
    // The same error object went through both listings, so this one check covers the two.
    EXPECT_TRUE(error.isNull());

    // Unknown paths are no folders; a library is listed from the server's listing of it.
    EXPECT_FALSE(client->contentsOfDirectoryAtPath(QStringLiteral("/Nothing"), &error).has_value());
    EXPECT_TRUE(client->contentsOfDirectoryAtPath(QStringLiteral("/GroupDocuments.localized/Team"), &error).has_value());
    // The log line names the library's full display path, which shows that the listing was entered
    // for Team itself and not only for its category.
    EXPECT_TRUE(logContains(QStringLiteral("list Entry:/GroupDocuments.localized/Team")));
}

TEST_F(FileSystemClientTest, AttributesStartFromTheCachePath)
{
    // Called for its effect alone: the result is dropped and no error is asked for.
    client->contentsOfDirectoryAtPath(QStringLiteral("/"), nullptr);
    for (const QString& path : {QStringLiteral("/"), QStringLiteral("/GroupDocuments.localized"), QStringLiteral("/.Trashes")}) {
        SCOPED_TRACE(path.toStdString());
        FileSystemError error;
        const auto attributes = client->attributesOfItemAtPath(path, nullptr, &error);
        ASSERT_TRUE(attributes.has_value());
        EXPECT_EQ(attributes->value(NSFileType).toString(), NSFileTypeDirectory);
        // The group is a fixed name, not the group of the user running the test.
        EXPECT_EQ(attributes->value(NSFileGroupOwnerAccountName).toString(), QStringLiteral("wheel"));
        EXPECT_TRUE(error.isNull());
    }
    FileSystemError error;
    // A missing item gives an empty optional and leaves the error null, so a caller has to look at
    // the optional. Setting an extended attribute on the same missing path does report ENOENT.
    EXPECT_FALSE(client->attributesOfItemAtPath(QStringLiteral("/Nothing"), nullptr, &error).has_value());
    EXPECT_TRUE(error.isNull());

    const auto volume = client->attributesOfFileSystemForPath(QStringLiteral("/"), &error);
    ASSERT_TRUE(volume.has_value());
    // A key that is absent reads as false here and as 0 in the size check below, so these lines
    // also fail when the volume leaves a key out.
    EXPECT_TRUE(volume->value(kGMUserFileSystemVolumeSupportsExtendedDatesKey).toBool());
    EXPECT_TRUE(volume->value(kGMUserFileSystemVolumeSupportsCaseSensitiveNamesKey).toBool());
    EXPECT_GT(volume->value(NSFileSystemSize).toLongLong(), 0);
}

TEST_F(FileSystemClientTest, WritesGoToTheCacheFileAndMarkTheHandle)
{
    FileSystemError error;
    // Without a handle there is no cache file to write to: the answer is -1, not a count of 0, and
    // the path is logged.
    EXPECT_EQ(client->writeFileAtPath(QStringLiteral("/x"), nullptr, "a", 1, 0, &error), -1);
    EXPECT_TRUE(logContains(QStringLiteral("write ERROR path: /x, fileHandle is nil")));

    TestSupport::ScratchFolder folder;
    const QString file = folder.filePath(QStringLiteral("cache"));
    ASSERT_TRUE(TestSupport::writeFile(file, "0123456789"));
    const std::shared_ptr<DVFileHandle> handle = DVFileHandle::fileHandleWithPath(file, 2);
    ASSERT_TRUE(handle);
    // The empty write comes first on purpose. Were it after the two-byte write, written() would be
    // true already and would prove nothing about it.
    EXPECT_EQ(client->writeFileAtPath(QStringLiteral("/f"), handle, "", 0, 0, &error), 0);
    EXPECT_TRUE(handle->written()); // even a zero-byte write counts
    EXPECT_EQ(client->writeFileAtPath(QStringLiteral("/f"), handle, "AB", 2, 4, &error), 2);
    handle->closeFile();
    // Two bytes at offset 4 replace "4" and "5" and leave the rest: 0123456789 becomes 0123AB6789,
    // still ten bytes long.
    EXPECT_EQ(TestSupport::readFile(file), QByteArray("0123AB6789"));

    // A hard link is refused by the return value alone; the error stays null.
    EXPECT_FALSE(client->linkItemAtPath(QStringLiteral("/a"), QStringLiteral("/b"), &error));
    EXPECT_TRUE(error.isNull());
}

TEST_F(FileSystemClientTest, ExtendedAttributesLiveOnTheCacheFolder)
{
    client->contentsOfDirectoryAtPath(QStringLiteral("/"), nullptr);
    const QString path = QStringLiteral("/GroupDocuments.localized");
    FileSystemError error;
    ASSERT_TRUE(client->setExtendedAttribute(QStringLiteral("user.colour"), path, "blue", 0, 0, &error))
        << error.debugDescription().toStdString();
    // value_or() turns a failed read into an empty list, so a failure shows up as a missing name
    // and an empty optional is never dereferenced.
    EXPECT_TRUE(client->extendedAttributesOfItemAtPath(path, &error).value_or(QStringList()).contains(QStringLiteral("user.colour")));
    EXPECT_EQ(client->valueOfExtendedAttribute(QStringLiteral("user.colour"), path, 0, &error).value_or(QByteArray()), "blue");
    EXPECT_TRUE(client->removeExtendedAttribute(QStringLiteral("user.colour"), path, &error));
    // Cleared before each call that should fail, so that the code checked afterwards can only come
    // from that call.
    error = FileSystemError();
    EXPECT_FALSE(client->valueOfExtendedAttribute(QStringLiteral("user.colour"), path, 0, &error).has_value());
    // ENODATA means that the item is there but the attribute is not; ENOENT below means that there
    // is no such item.
    EXPECT_EQ(error.code, ENODATA);
    error = FileSystemError();
    EXPECT_FALSE(client->setExtendedAttribute(QStringLiteral("user.x"), QStringLiteral("/Nothing"), "1", 0, 0, &error));
    EXPECT_EQ(error.code, ENOENT);
}

TEST_F(FileSystemClientTest, EachThreadHasItsOwnContext)
{
    DVFileSystemCoordinator* coordinator = client->fileSystemCoordinator();
    const auto mainContext = coordinator->managedObjectContext();
    std::shared_ptr<DVManagedObjectContext> otherContext;
    // wait() below returns only after the thread has ended, so otherContext needs no lock. Holding
    // the shared pointer keeps that context alive, so its address cannot be reused before the
    // comparison.
    std::unique_ptr<QThread> thread(QThread::create([&] { otherContext = coordinator->managedObjectContext(); }));
    thread->start();
    thread->wait();
    // Both must be non-null first: a null and a real context would also count as different.
    ASSERT_TRUE(mainContext && otherContext);
    EXPECT_NE(mainContext, otherContext);
    EXPECT_EQ(mainContext, coordinator->itemManager()->managedObjectContext());
}

TEST_F(FileSystemClientTest, BadgeFollowsStateLockAndKind)
{
    // Listing the category comes first, so that Team has an item in the store to look up.
    client->contentsOfDirectoryAtPath(QStringLiteral("/GroupDocuments.localized"), nullptr);
    DVItemManager* store = client->fileSystemCoordinator()->itemManager();
    const QString team = QStringLiteral("/GroupDocuments.localized/Team");
    const std::shared_ptr<DVItem> item = store->itemWithDisplayPath(team);
    ASSERT_TRUE(item);
    // The lock bit 0x2 replaces the badge of a settled state but not of a running one: state 3
    // with the bit gives "locked", state 2 with it still gives "syncing". The last column is the
    // answer when the lock is ignored, so state 1 with the bit gives "locked" and then "cloud".
    const struct {
        qint64 syncState;
        qint64 attrbute;
        const char* badge;
        const char* stateBadge; // ignoring the lock bit
    } cases[] = {
        {0, 0, "cloud", "cloud"},   {1, 0, "cloud", "cloud"},   {2, 0, "syncing", "syncing"},
        {3, 0, "local", "local"},   {4, 0, "syncing", "syncing"}, {5, 0, "failed", "failed"},
        {6, 0, "", ""},             {3, 0x2, "locked", "local"}, {2, 0x2, "syncing", "syncing"},
        {1, 0x2, "locked", "cloud"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.syncState << " attr " << c.attrbute);
        item->setSyncState(c.syncState);
        item->setAttrbute(c.attrbute);
        // The badge is asked for by path, not by item, so the new state is saved before the
        // question.
        ASSERT_TRUE(store->saveChanges());
        // Converted to std::string so that the text is compared; two char pointers would compare
        // by address.
        EXPECT_EQ(ServiceController::badgeForItemAtPath(team, false).toStdString(), c.badge);
        EXPECT_EQ(ServiceController::badgeForItemAtPath(team, true).toStdString(), c.stateBadge);
    }
    // A local folder and a missing item get none.
    EXPECT_TRUE(ServiceController::badgeForItemAtPath(QStringLiteral("/.Trashes"), false).isEmpty());
    EXPECT_TRUE(ServiceController::badgeForItemAtPath(QStringLiteral("/Nothing"), false).isEmpty());
}
