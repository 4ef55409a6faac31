/*
 * Runs the file system client inside the test process and gives tests its coordinator and item
 * store, without starting the Diskmere program. The pointers are taken anew for each test.
 */
#include "tests/Diskmere/InProcessFixture.h"

#include <fcntl.h>

void InProcessTest::SetUp()
{
    ServiceTest::SetUp();
    client = FileSystemClient::defaultClient();
    // The fatal check returns from SetUp before the null client would be used.
    ASSERT_NE(client, nullptr);
    coordinator = client->fileSystemCoordinator();
    store = coordinator->itemManager();
}

void InProcessTest::listFolders(const QStringList& displayPaths)
{
    // Paths are listed in the order given, and the first one that fails ends the call.
    for (const QString& path : displayPaths)
        ASSERT_TRUE(client->contentsOfDirectoryAtPath(path, nullptr).has_value()) << path.toStdString();
}

std::shared_ptr<DVItem> InProcessTest::openedServerFile(const QString& displayPath)
{
    FileSystemUserData handle;
    FileSystemError error;
    EXPECT_TRUE(client->openFileAtPath(displayPath, O_RDONLY, &handle, &error)) << error.debugDescription().toStdString();
    // The handle is released at once: the open serves only to bring the item into the store, where
    // it is then looked up.
    client->releaseFileAtPath(displayPath, handle);
    const std::shared_ptr<DVItem> item = store->itemWithDisplayPath(displayPath);
    EXPECT_TRUE(item) << displayPath.toStdString();
    return item;
}
