/*
 * Sets up an account's cache folders and publishes the newest manager both through a mutex-guarded
 * pointer and as the item tree's cache path source. The render methods only check the folder
 * pointer and pass the key on to that folder.
 */
#include "cache/DVBackupManager.h"

#include "cache/CacheFiles.h"
#include "platform/Log.h"
#include "session/DVPathIndicator.h"

#include <mutex>

namespace {

std::mutex sharedMutex;
std::shared_ptr<DVBackupManager> shared;

} // namespace

std::shared_ptr<DVBackupManager> DVBackupManager::managerWithPath(const QString& path, DVItemManager* itemStore)
{
    auto manager = std::make_shared<DVBackupManager>(path, itemStore);
    {
        // The lock covers just the pointer swap; the constructor's disk work is already done, so
        // sharedManager never waits for it.
        std::lock_guard lock(sharedMutex);
        shared = manager;
    }
    DVCachePathSource::install(manager);
    return manager;
}

std::shared_ptr<DVBackupManager> DVBackupManager::sharedManager()
{
    // The copy is taken under the lock and shares ownership, so a caller's manager outlives its
    // replacement by a later managerWithPath.
    std::lock_guard lock(sharedMutex);
    return shared;
}

QString DVBackupManager::pathForAccount(const QString& identifier)
{
    const QString root = DVPathIndicator::pathForBackup();
    // With an empty identifier the result would be the root itself, which holds every account's
    // folder.
    if (root.isEmpty() || identifier.isEmpty())
        return {};
    return root + QLatin1Char('/') + identifier;
}

DVBackupManager::DVBackupManager(const QString& path, DVItemManager* itemStore) : path_(path), itemStore_(itemStore)
{
    // A folder that cannot be made leaves the manager with paths that do not exist; every later file
    // made there fails and says so.
    CacheFiles::makePrivateFolder(path_);
    CacheFiles::makePrivateFolder(path_ + QStringLiteral("/persistent"));
    persistentFolder_ = DVBackupFolder::folderWithPath(path_ + QStringLiteral("/persistent/cacheFile"), itemStore);
    bitMapFolder_ = DVBackupFolder::folderWithPath(path_ + QStringLiteral("/persistent/bitMapFolder"), itemStore);
    temporaryFolder_ = DVBackupFolder::folderWithPath(path_ + QStringLiteral("/temporary"), itemStore);
}

QString DVBackupManager::renderFileWithKey(const QString& key, DVBackupFolder* folder)
{
    if (!folder) {
        Log::write(QStringLiteral("ERROR: no cache folder given for %1").arg(key));
        return {};
    }
    return folder->createFileWithKey(key);
}

QString DVBackupManager::renderDirectoryWithKey(const QString& key, DVBackupFolder* folder)
{
    if (!folder) {
        Log::write(QStringLiteral("ERROR: no cache folder given for %1").arg(key));
        return {};
    }
    return folder->createDirectoryWithKey(key);
}

std::unique_ptr<DVBackupFolder> DVBackupManager::renderFolderWithKey(const QString& key, DVBackupFolder* folder)
{
    // Empty only when folder is null: a directory that could not be made still yields its path,
    // and folderWithPath then tries to make it again.
    const QString path = renderDirectoryWithKey(key, folder);
    if (path.isEmpty())
        return nullptr;
    return DVBackupFolder::folderWithPath(path, itemStore_);
}
