#include "cache/HeldCacheFile.h"

#include "cache/CacheFiles.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

HeldCacheFile::HeldCacheFile(QString path) : path_(std::move(path)), native_(QFile::encodeName(path_)) {}

HeldCacheFile::~HeldCacheFile()
{
    letGo();
}

void HeldCacheFile::letGo()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
}

qint64 HeldCacheFile::size()
{
    struct stat st = {};
    if (path_.isEmpty() || ::stat(native_.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        letGo();
        return -1;
    }
    if (descriptor_ >= 0 && (st.st_dev != device_ || st.st_ino != inode_))
        letGo();
    if (descriptor_ < 0) {
        descriptor_ = ::open(native_.constData(), O_WRONLY | O_CLOEXEC);
        struct stat opened = {};
        if (descriptor_ >= 0 && ::fstat(descriptor_, &opened) == 0) {
            device_ = opened.st_dev;
            inode_ = opened.st_ino;
            // Replaced between the two looks: the next size() finds the new file.
            if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
                letGo();
        } else {
            letGo();
        }
    }
    return qint64(st.st_size);
}

bool HeldCacheFile::writeAt(qint64 offset, const QByteArray& data, int* errnoOut)
{
    // Without a held descriptor (the file could not be opened, or was replaced just then) the write goes
    // through the path, as it would without holding anything.
    if (descriptor_ < 0)
        return CacheFiles::writeAt(path_, offset, data, errnoOut);
    return CacheFiles::writeAtDescriptor(descriptor_, path_, offset, data, errnoOut);
}
