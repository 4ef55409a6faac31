#pragma once
// A cache file (or bitmap file) kept open for a stream of positioned writes, so that a download that
// stores block after block opens the file once, not once per block. The path stays the authority: each
// size() looks at what is at the path now, and when another file has taken its place (a safe save, a
// bitmap made anew, a removal) the held descriptor is let go and the new file is opened, so a write
// never lands in a file that no longer has the path. One thread at a time (a stream's own).
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <sys/types.h>

class HeldCacheFile {
public:
    explicit HeldCacheFile(QString path);
    ~HeldCacheFile();
    HeldCacheFile(const HeldCacheFile&) = delete;
    HeldCacheFile& operator=(const HeldCacheFile&) = delete;

    const QString& path() const { return path_; }
    // The size of the regular file at the path now; -1 when there is none. Call it before writeAt: it
    // is what makes the descriptor follow the path.
    qint64 size();
    // Writes the data at the offset of the file size() last found; false with *errnoOut on a failure
    // (logged as CacheFiles::writeAt logs it).
    bool writeAt(qint64 offset, const QByteArray& data, int* errnoOut = nullptr);

private:
    void letGo();

    QString path_;
    QByteArray native_;
    int descriptor_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};
