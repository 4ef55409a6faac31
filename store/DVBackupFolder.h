#pragma once
// One cache folder of the signed-in account (the persistent or the temporary one). Only the part the
// item tree uses is here so far: the folder's path. Naming, expiry and clearing come with the file cache.
#include <QString>

class DVBackupFolder {
public:
    explicit DVBackupFolder(const QString& path) : path_(path) {}

    const QString& path() const { return path_; }

private:
    QString path_;
};
