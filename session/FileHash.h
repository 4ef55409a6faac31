#pragma once
// Digests of a file's contents, read as a stream in chunks of 4096 bytes, so that a file of any size is
// hashed with one small buffer. Every answer is upper-case hexadecimal, two digits per byte, first byte
// first; a file that cannot be opened or read gives a null string.
//
// The functions keep no state between calls: each call makes its own computation context, so any thread
// (the upload queue, the FUSE thread) may call them at the same time.
#include <QByteArray>
#include <QString>
#include <functional>

// One algorithm's three steps and its digest length. The state lives in the callables.
struct FileHashComputationContext {
    std::function<void()> init;
    std::function<void(const char* bytes, qsizetype count)> update;
    std::function<QByteArray()> final; // the digest bytes, digestLength of them
    int digestLength = 0;

    static FileHashComputationContext md5();
    static FileHashComputationContext sha1();
    static FileHashComputationContext sha512();
    static FileHashComputationContext crc32();
};

class FileHash {
public:
    FileHash() = delete;

    static QString md5HashOfFileAtPath(const QString& path);
    static QString sha1HashOfFileAtPath(const QString& path);
    static QString sha512HashOfFileAtPath(const QString& path);
    static QString crc32HashOfFileAtPath(const QString& path);

    // Streams the file through the context; null string when the file cannot be opened or a read fails.
    static QString hashOfFileAtPath(const QString& path, FileHashComputationContext& context);

    // The system's hexadecimal form of digest bytes.
    static QString hexadecimal(const QByteArray& digest);
};
