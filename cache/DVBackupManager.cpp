/*
 * Lays out one account's cache as three folders and hands out new files and folders in them. The
 * manager made last is the shared one and also the installed cache path source. Callers pick the
 * folder, and a null result means that nothing was handed out.
 */
#include "cache/DVBackupManager.h"

#include "cache/CacheFiles.h"
#include "cache/DVCacheRoom.h"
#include "platform/Log.h"
#include "session/DVPathIndicator.h"
#include "store/DVItemManager.h"

#include <mutex>

namespace {

std::mutex sharedMutex;
std::shared_ptr<DVBackupManager> shared;

} // namespace

std::shared_ptr<DVBackupManager> DVBackupManager::managerWithPath(const QString& path, DVItemManager* itemStore)
{
    auto manager = std::make_shared<DVBackupManager>(path, itemStore);
    {
        // The lock covers only the pointer swap; a replaced manager lives on while a caller still
        // holds it.
        std::lock_guard lock(sharedMutex);
        shared = manager;
    }
    DVCachePathSource::install(manager);
    return manager;
}

std::shared_ptr<DVBackupManager> DVBackupManager::sharedManager()
{
    std::lock_guard lock(sharedMutex);
    return shared;
}

QString DVBackupManager::pathForAccount(const QString& identifier)
{
    const QString root = DVPathIndicator::pathForBackup();
    // With either part empty the path would not name one account's folder, so a null string is
    // returned.
    if (root.isEmpty() || identifier.isEmpty())
        return {};
    return root + QLatin1Char('/') + identifier;
}

DVBackupManager::DVBackupManager(const QString& path, DVItemManager* itemStore) : path_(path), itemStore_(itemStore)
{
    // A folder that cannot be made leaves the manager with paths that do not exist; every later file
    // made there fails and says so.
    CacheFiles::makePrivateFolder(path_);
    // Made in its own call so that it gets mode 0700 too, not just the folders inside it.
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
    // A new cache file keeps the disk's floor; one refused for want of room gets one more try once
    // clean content has made room.
    DVCacheRoom& room = DVCacheRoom::shared();
    // No path and 0 bytes, as the file does not exist yet and starts empty.
    room.makeRoomFor(QString(), 0, DVCacheRoom::Use::Write);
    QString path = folder->createFileWithKey(key);
    // The second try runs only when room was made; if it fails too, the caller gets the null path.
    if (path.isNull() && room.makeRoomAfterNoSpace(QString(), 0))
        path = folder->createFileWithKey(key);
    return path;
}

DVItemManager* DVBackupManager::itemStore() const
{
    // The fallback is looked up on each call and not kept.
    return itemStore_ ? itemStore_ : DVItemManager::existingManager();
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
    const QString path = renderDirectoryWithKey(key, folder);
    // Catches a missing parent folder only: a failed creation still yields a path, so a returned
    // object does not prove that the directory exists.
    if (path.isEmpty())
        return nullptr;
    return DVBackupFolder::folderWithPath(path, itemStore_);
}
