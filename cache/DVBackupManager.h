#pragma once
// The cache folders of one account, inside the account's folder below "BACKUP" (named by the account
// identifier):
//   "persistent"/"cacheFile"     persistentFolder: cache files of server items, cache folders of server
//                                folders, categories and the root
//   "persistent"/"bitMapFolder"  bitMapFolder: one block bitmap per cached server file
//   "temporary"                  temporaryFolder: cache files and folders of items that exist only locally
// The coordinator makes the manager at start; the quit path makes fresh ones on the same folder before it
// clears each folder. The manager made last is the shared one.
#include "cache/DVBackupFolder.h"
#include "store/DVCachePathSource.h"

#include <QString>
#include <memory>

class DVItemManager;

class DVBackupManager : public DVCachePathSource {
public:
    // Makes the folders when missing (mode 0700) and makes the new manager the shared one and the item
    // tree's source of cache paths. The item store
    // the folders' clean-ups consult is the given one, or the process's store when none is given.
    static std::shared_ptr<DVBackupManager> managerWithPath(const QString& path, DVItemManager* itemStore = nullptr);
    // The manager made last; nullptr before the first managerWithPath.
    static std::shared_ptr<DVBackupManager> sharedManager();
    // The account's cache folder below the cache root: "<BACKUP>/<identifier>"; empty without either.
    static QString pathForAccount(const QString& identifier);

    DVBackupManager(const QString& path, DVItemManager* itemStore);
    DVBackupManager(const DVBackupManager&) = delete;
    DVBackupManager& operator=(const DVBackupManager&) = delete;

    const QString& path() const { return path_; }
    DVBackupFolder* persistentFolder() const { return persistentFolder_.get(); }
    DVBackupFolder* temporaryFolder() const { return temporaryFolder_.get(); }
    DVBackupFolder* bitMapFolder() const { return bitMapFolder_.get(); }
    // The item store the clean-ups consult: the one given, else the process's.
    DVItemManager* itemStore() const;

    // The path of a new empty cache file for the key in the folder, or a null string.
    QString renderFileWithKey(const QString& key, DVBackupFolder* folder);
    // The path of a new cache folder for the key in the folder (also when it could not be made); a null
    // string without a folder.
    QString renderDirectoryWithKey(const QString& key, DVBackupFolder* folder);
    // The same for the server items' cache files and folders, for the item tree.
    QString persistentFileWithKey(const QString& key) override { return renderFileWithKey(key, persistentFolder()); }
    QString persistentDirectoryWithKey(const QString& key) override
    {
        return renderDirectoryWithKey(key, persistentFolder());
    }
    // A folder object on a new cache folder for the key, or nullptr.
    std::unique_ptr<DVBackupFolder> renderFolderWithKey(const QString& key, DVBackupFolder* folder);

private:
    QString path_;
    DVItemManager* itemStore_;
    std::unique_ptr<DVBackupFolder> persistentFolder_;
    std::unique_ptr<DVBackupFolder> temporaryFolder_;
    std::unique_ptr<DVBackupFolder> bitMapFolder_;
};
