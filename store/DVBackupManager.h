#pragma once
// The cache folders of the signed-in account. The item tree asks it for the cache folder or cache file
// of each server item that enters the tree. Only what the tree needs is declared so far, and nothing makes
// a manager yet: sharedManager() answers nullptr, and items then enter the tree without a cache path (the
// file cache makes the folders and fills in the rendering).
#include "store/DVBackupFolder.h"

#include <QString>
#include <memory>

class DVBackupManager {
public:
    // The manager made last; nullptr before there is one.
    static std::shared_ptr<DVBackupManager> sharedManager();

    DVBackupFolder* persistentFolder() const { return persistentFolder_.get(); }
    DVBackupFolder* temporaryFolder() const { return temporaryFolder_.get(); }

    // The path of a new empty cache file for the key in the folder, or a null string.
    QString renderFileWithKey(const QString& key, DVBackupFolder* folder);
    // The path of a new cache folder for the key in the folder, or a null string.
    QString renderDirectoryWithKey(const QString& key, DVBackupFolder* folder);

private:
    std::unique_ptr<DVBackupFolder> persistentFolder_;
    std::unique_ptr<DVBackupFolder> temporaryFolder_;
};
