#pragma once
// The file-system adapter and the coordinator made in this process, as the disk service makes them at
// start (without a mount), against the local server of ServiceTest.
#include "tests/Diskmere/ServiceFixture.h"

#include "Diskmere/DVFileSystemCoordinator.h"
#include "Diskmere/FileSystemClient.h"
#include "store/DVItemManager.h"

class InProcessTest : public ServiceTest {
protected:
    void SetUp() override;
    // Lists the folders one after another, as a file manager opening them would.
    void listFolders(const QStringList& displayPaths);
    // The server file's item once it has a cache file, as the first open through the volume leaves it.
    std::shared_ptr<DVItem> openedServerFile(const QString& displayPath);

    FileSystemClient* client = nullptr;
    DVFileSystemCoordinator* coordinator = nullptr;
    DVItemManager* store = nullptr;
};
