/*
 * Computes file digests with one reading loop for all algorithms. An algorithm is a
 * FileHashComputationContext, a set of closures over shared state plus the expected digest length;
 * hashOfFileAtPath() calls init once, update for each block and final at the end. A new algorithm
 * needs only a new context, not another loop.
 */
#include "session/FileHash.h"

#include <QCryptographicHash>
#include <QFile>
#include <memory>
#include <zlib.h>

namespace {

constexpr qsizetype kChunkSize = 4096;

FileHashComputationContext cryptographicContext(QCryptographicHash::Algorithm algorithm)
{
    // The closures own the state jointly, so it outlives this function. Copies of the context
    // share it too, so two computations must not run on one context or its copies at the same
    // time.
    auto state = std::make_shared<QCryptographicHash>(algorithm);
    FileHashComputationContext context;
    // Resetting first lets the same context serve for several files in turn.
    context.init = [state] { state->reset(); };
    context.update = [state](const char* bytes, qsizetype count) { state->addData(QByteArrayView(bytes, count)); };
    context.final = [state] { return state->result(); };
    context.digestLength = QCryptographicHash::hashLength(algorithm);
    return context;
}

} // namespace

FileHashComputationContext FileHashComputationContext::md5() { return cryptographicContext(QCryptographicHash::Md5); }

FileHashComputationContext FileHashComputationContext::sha1() { return cryptographicContext(QCryptographicHash::Sha1); }

FileHashComputationContext FileHashComputationContext::sha512()
{
    return cryptographicContext(QCryptographicHash::Sha512);
}

FileHashComputationContext FileHashComputationContext::crc32()
{
    // The standard CRC-32 (reflected polynomial 0xEDB88320, as zlib computes it); zlib does the
    // pre- and post-inversion itself, so the running value starts at crc32(0, nullptr, 0).
    auto state = std::make_shared<uLong>(0);
    FileHashComputationContext context;
    context.init = [state] { *state = ::crc32(0L, Z_NULL, 0); };
    context.update = [state](const char* bytes, qsizetype count) {
        *state = ::crc32(*state, reinterpret_cast<const Bytef*>(bytes), uInt(count));
    };
    context.final = [state] {
        // uLong can be wider than 32 bits, while a CRC-32 value always fits in quint32. For the
        // text "123456789" it is 0xCBF43926, stored as the bytes CB F4 39 26.
        const quint32 value = quint32(*state);
        QByteArray digest(4, '\0');
        // Most significant byte first, so the hexadecimal form is the usual notation of the value.
        digest[0] = char((value >> 24) & 0xFF);
        digest[1] = char((value >> 16) & 0xFF);
        digest[2] = char((value >> 8) & 0xFF);
        digest[3] = char(value & 0xFF);
        return digest;
    };
    context.digestLength = 4;
    return context;
}

QString FileHash::hexadecimal(const QByteArray& digest) { return QString::fromLatin1(digest.toHex().toUpper()); }

// An empty result means an empty path, a file that did not open or a read that failed. An empty
// file is no failure: it yields the digest of zero bytes, "00000000" for CRC-32.
QString FileHash::hashOfFileAtPath(const QString& path, FileHashComputationContext& context)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    // QFile refuses to open a folder, so a folder has no digest.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    context.init();
    char buffer[kChunkSize];
    bool failed = false;
    for (;;) {
        // A read may return fewer bytes than asked for before the end of the file, so only 0 ends
        // the loop normally and only the bytes counted are hashed.
        const qint64 count = file.read(buffer, kChunkSize);
        if (count < 0) {
            failed = true;
            break;
        }
        if (count == 0)
            break;
        context.update(buffer, qsizetype(count));
    }
    const QByteArray digest = context.final();
    file.close();
    // After a read error the digest covers just part of the file, so it is dropped and never
    // returned as if complete.
    if (failed || digest.size() != context.digestLength)
        return {};
    return hexadecimal(digest);
}

QString FileHash::md5HashOfFileAtPath(const QString& path)
{
    // Each call makes its own context, so calls from different threads share no digest state.
    FileHashComputationContext context = FileHashComputationContext::md5();
    return hashOfFileAtPath(path, context);
}

QString FileHash::sha1HashOfFileAtPath(const QString& path)
{
    FileHashComputationContext context = FileHashComputationContext::sha1();
    return hashOfFileAtPath(path, context);
}

QString FileHash::sha512HashOfFileAtPath(const QString& path)
{
    FileHashComputationContext context = FileHashComputationContext::sha512();
    return hashOfFileAtPath(path, context);
}

QString FileHash::crc32HashOfFileAtPath(const QString& path)
{
    FileHashComputationContext context = FileHashComputationContext::crc32();
    return hashOfFileAtPath(path, context);
}
