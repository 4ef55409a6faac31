#pragma once
// The file an upload sends, read with pread into buffers of one part, never through a mapping: a file cut
// short meanwhile gives a short read, not a crash. Both drivers read their source through it.
#include <QByteArray>
#include <QString>
#include <optional>

class UploadSourceFile {
public:
    UploadSourceFile() = default;
    ~UploadSourceFile();
    UploadSourceFile(const UploadSourceFile&) = delete;
    UploadSourceFile& operator=(const UploadSourceFile&) = delete;

    // Opens the file for reading (closing the one open before); false when it cannot be opened.
    bool open(const QString& path);
    int fd() const { return fd_; }
    // length bytes from offset, fewer when the file ends earlier; none on a read error.
    std::optional<QByteArray> readAt(qint64 offset, qint64 length) const;
    // The file's st_mtim in microseconds since 1970, fraction kept ("client_mtime"); 0 when unknown.
    double modificationMicroseconds() const;

private:
    int fd_ = -1;
};
