/*
 * Answers each request for a cache path with a null string and hands out no manager. The render
 * calls only log the key and the folder's path, and accept a null folder.
 */
#include "store/DVBackupManager.h"

#include "platform/Log.h"

std::shared_ptr<DVBackupManager> DVBackupManager::sharedManager()
{
    // No cache folders are made yet.
    return nullptr;
}

QString DVBackupManager::renderFileWithKey(const QString& key, DVBackupFolder* folder)
{
    Log::write(QStringLiteral("NOTE: no cache file is made for %1 in %2").arg(key, folder ? folder->path() : QString()));
    return {};
}

QString DVBackupManager::renderDirectoryWithKey(const QString& key, DVBackupFolder* folder)
{
    Log::write(QStringLiteral("NOTE: no cache folder is made for %1 in %2").arg(key, folder ? folder->path() : QString()));
    return {};
}
