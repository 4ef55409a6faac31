#include "cache/DVBlockBitmap.h"

#include "cache/CacheFiles.h"
#include "cache/HeldCacheFile.h"
#include "platform/Log.h"

#include <QFile>
#include <QHash>
#include <algorithm>
#include <mutex>
#include <sys/stat.h>

namespace DVBlockBitmap {
namespace {

// The bitmaps read lately, held in memory: a read of a bitmap that has not changed on disk since costs
// one stat, not a read and a check of every mark. Every change made here is written through to the file,
// which stays the record after a crash; a file changed or replaced by anyone else shows another inode,
// size or time and is read again.
struct Stamp {
    ino_t inode = 0;
    off_t size = -1;
    qint64 changedNs = 0;
    bool operator==(const Stamp&) const = default;
};

struct Held {
    Stamp stamp;
    QByteArray bits;
};

// Bitmaps whose file could not be written (the disk was full): the bits in memory are the truth until a
// write succeeds. Their files may hold an older bitmap or none; after a restart such a file counts its
// blocks missing (it does not fit the cache file) or names an older state, both safe to fetch over.
class PendingBitmaps {
public:
    static PendingBitmaps& shared()
    {
        static PendingBitmaps* const pending = new PendingBitmaps; // lives for the process
        return *pending;
    }
    std::optional<QByteArray> find(const QString& path)
    {
        std::lock_guard lock(mutex_);
        const auto found = pending_.constFind(path);
        return found == pending_.cend() ? std::nullopt : std::optional<QByteArray>(*found);
    }
    void keep(const QString& path, const QByteArray& bits)
    {
        std::lock_guard lock(mutex_);
        pending_.insert(path, bits);
    }
    void forget(const QString& path)
    {
        std::lock_guard lock(mutex_);
        pending_.remove(path);
    }
    bool isEmpty()
    {
        std::lock_guard lock(mutex_);
        return pending_.isEmpty();
    }
    QHash<QString, QByteArray> all()
    {
        std::lock_guard lock(mutex_);
        return pending_;
    }

private:
    std::mutex mutex_;
    QHash<QString, QByteArray> pending_;
};

class HeldBitmaps {
public:
    static HeldBitmaps& shared()
    {
        static HeldBitmaps* const held = new HeldBitmaps; // lives for the process
        return *held;
    }

    static std::optional<Stamp> stampOf(const QString& path)
    {
        struct stat st = {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return std::nullopt;
        return Stamp{st.st_ino, st.st_size, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }

    std::optional<QByteArray> find(const QString& path, const Stamp& stamp)
    {
        std::lock_guard lock(mutex_);
        const auto found = held_.constFind(path);
        if (found == held_.cend() || !(found->stamp == stamp))
            return std::nullopt;
        return found->bits;
    }

    // Keeps the bits, just written, as the content of the file as it is now.
    void keep(const QString& path, const QByteArray& bits)
    {
        const std::optional<Stamp> stamp = stampOf(path);
        std::lock_guard lock(mutex_);
        ++changes_;
        hold(path, stamp, bits);
    }

    // The count of changes made here so far; a reader takes it before it reads a file.
    quint64 changes()
    {
        std::lock_guard lock(mutex_);
        return changes_;
    }

    // Keeps bits read from the file, unless a change was made here since the reader took the count: a
    // mark written in place within the file system's time granularity leaves the stamp as it was, and
    // the bits read just before it must not stand for the file after it.
    void keepRead(const QString& path, const Stamp& stamp, const QByteArray& bits, quint64 changesBefore)
    {
        std::lock_guard lock(mutex_);
        if (changes_ == changesBefore)
            hold(path, stamp, bits);
    }

    void forget(const QString& path)
    {
        std::lock_guard lock(mutex_);
        ++changes_;
        held_.remove(path);
    }

private:
    void hold(const QString& path, const std::optional<Stamp>& stamp, const QByteArray& bits)
    {
        if (!stamp) {
            held_.remove(path);
            return;
        }
        if (held_.size() >= kHeldMax && !held_.contains(path))
            held_.clear(); // plenty for the files open at one time
        held_.insert(path, Held{*stamp, bits});
    }

    static constexpr qsizetype kHeldMax = 256;
    std::mutex mutex_;
    QHash<QString, Held> held_;
    quint64 changes_ = 0;
};

} // namespace

qint64 blockCount(qint64 size)
{
    if (size <= 0)
        return 0;
    return size / blockSize + (size % blockSize != 0 ? 1 : 0);
}

qint64 blockOfByte(qint64 offset)
{
    return offset < 0 ? 0 : offset / blockSize;
}

qint64 blockStart(qint64 block)
{
    return block * blockSize;
}

qint64 blockEnd(qint64 block, qint64 fileSize)
{
    return std::min((block + 1) * blockSize, fileSize);
}

std::optional<QByteArray> read(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    if (std::optional<QByteArray> pending = PendingBitmaps::shared().find(path))
        return pending;
    HeldBitmaps& held = HeldBitmaps::shared();
    const std::optional<Stamp> stamp = HeldBitmaps::stampOf(path);
    if (!stamp)
        return std::nullopt;
    if (std::optional<QByteArray> bits = held.find(path, *stamp))
        return bits;
    const quint64 changesBefore = held.changes();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bits = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    if (std::any_of(bits.begin(), bits.end(), [](char c) { return c != missing && c != present; }))
        return std::nullopt;
    // Kept only when the file did not change while it was read.
    if (HeldBitmaps::stampOf(path) == stamp)
        held.keepRead(path, *stamp, bits, changesBefore);
    return bits;
}

bool write(const QString& path, const QByteArray& bits)
{
    if (path.isEmpty())
        return false;
    HeldBitmaps::shared().forget(path);
    if (!CacheFiles::writeAtomically(path, bits)) {
        PendingBitmaps::shared().keep(path, bits);
        Log::write(QStringLiteral("ERROR: the block bitmap %1 could not be stored; it is kept in memory and written once there is room")
                       .arg(path));
        return false;
    }
    PendingBitmaps::shared().forget(path);
    HeldBitmaps::shared().keep(path, bits);
    return true;
}

bool writeNew(const QString& path, const QByteArray& bits)
{
    if (path.isEmpty() || CacheFiles::fileSize(path) != 0 || !CacheFiles::writeAt(path, 0, bits))
        return write(path, bits);
    PendingBitmaps::shared().forget(path);
    HeldBitmaps::shared().keep(path, bits);
    return true;
}

bool isPending(const QString& path)
{
    return PendingBitmaps::shared().find(path).has_value();
}

int writePending()
{
    PendingBitmaps& pending = PendingBitmaps::shared();
    if (pending.isEmpty())
        return 0;
    int left = 0;
    const QHash<QString, QByteArray> all = pending.all();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (!CacheFiles::writeAtomically(it.key(), it.value())) {
            ++left;
            continue;
        }
        // Written unless the bits changed meanwhile; then the newer bits wait for the next round.
        if (pending.find(it.key()) == it.value()) {
            pending.forget(it.key());
            HeldBitmaps::shared().keep(it.key(), it.value());
            Log::write(QStringLiteral("NOTE: the block bitmap %1 kept in memory is stored now").arg(it.key()));
        } else {
            ++left;
        }
    }
    return left;
}

bool remove(const QString& path)
{
    if (path.isEmpty())
        return true;
    PendingBitmaps::shared().forget(path);
    HeldBitmaps::shared().forget(path);
    return CacheFiles::removeFile(path);
}

bool markMissing(const QString& path, QByteArray* bits, qint64 first, qint64 last)
{
    first = std::max<qint64>(first, 0);
    last = std::min<qint64>(last, bits->size() - 1);
    if (first > last)
        return true;
    HeldBitmaps::shared().forget(path);
    for (qint64 block = first; block <= last; ++block)
        (*bits)[block] = missing;
    if (PendingBitmaps::shared().find(path)) {
        PendingBitmaps::shared().keep(path, *bits);
        return true;
    }
    // In place: the marks take no new room on a full disk.
    if (CacheFiles::fileSize(path) != bits->size() || !CacheFiles::writeAt(path, first, bits->mid(first, last - first + 1)))
        return write(path, *bits);
    HeldBitmaps::shared().keep(path, *bits);
    return true;
}

bool markPresent(const QString& path, QByteArray* bits, qint64 first, qint64 last, HeldCacheFile* held)
{
    first = std::max<qint64>(first, 0);
    last = std::min<qint64>(last, bits->size() - 1);
    if (first > last)
        return true;
    if (PendingBitmaps::shared().find(path)) {
        for (qint64 block = first; block <= last; ++block)
            (*bits)[block] = present;
        PendingBitmaps::shared().keep(path, *bits);
        return true;
    }
    const qint64 onDisk = held ? held->size() : CacheFiles::fileSize(path);
    // Let go of the held copy first, so the caller's bits (shared with it) change without a copy.
    HeldBitmaps::shared().forget(path);
    for (qint64 block = first; block <= last; ++block)
        (*bits)[block] = present;
    if (onDisk != bits->size())
        return write(path, *bits);
    const QByteArray marks = bits->mid(first, last - first + 1);
    if (!(held ? held->writeAt(first, marks) : CacheFiles::writeAt(path, first, marks)))
        return false;
    HeldBitmaps::shared().keep(path, *bits);
    return true;
}

} // namespace DVBlockBitmap
