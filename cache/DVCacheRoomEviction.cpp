// The eviction of DVCacheRoom: the look at the cache folder (what is clean, how recently it was read)
// and the letting go of whole files and of block ranges.
#include "cache/DVCacheRoom.h"

#include "cache/CacheFiles.h"
#include "cache/DVBlockBitmap.h"
#include "cache/DVFileCacheManager.h"
#include "cache/DVFileHandle.h"
#include "cache/DVItemLocks.h"
#include "platform/Log.h"
#include "store/DVBadgeSink.h"
#include "store/DVItemManager.h"
#include "store/UnsentContent.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr qint64 MiB = 1024 * 1024;
// Behind the range an open file was read last, blocks stay: readers often go back a little.
constexpr qint64 keptBehindRead = MiB;
constexpr int busyItemAttempts = 20;
constexpr int busyItemPauseMs = 5;
constexpr size_t evictionsRemembered = 4096;

// The items whose cache file is the path, in the calling thread's context (at most two).
QList<std::shared_ptr<DVItem>> itemsOfCacheFile(DVItemManager* store, const QString& path)
{
    const std::shared_ptr<DVManagedObjectContext> context = store ? store->submanagedObjectContext() : nullptr;
    if (!context)
        return {};
    bool ok = true;
    auto items = context->fetch<DVItem>(
        DVFetchRequest(QStringLiteral("DVItem")).where(QStringLiteral("backupPath"), path).setFetchLimit(2), &ok);
    return ok ? items : QList<std::shared_ptr<DVItem>>{};
}

bool isServerFile(const DVItem& item)
{
    return item.entityName() == QLatin1String("DVItem") && item.itemType() == 2 && !item.isDir();
}

// A complete local copy that lost content is a server file again, fetched when read.
void noLongerComplete(const std::shared_ptr<DVItem>& item)
{
    const std::shared_ptr<DVManagedObjectContext> context = item->managedObjectContext();
    if (context && context->changeIntegerWhereStoredIn(item, QStringLiteral("syncState"), 1, {3}))
        DVBadgeSink::current()->tellFinderSyncTheFileBadge(item->displayPath());
}

// The item's lock, when it comes free soon: a read and its read-ahead hold it only for a look at the
// bitmap or the store of a block. Never waited for long, since its holder may be the one asking for room.
std::unique_ptr<DVItemLockGuard> lockSoon(qint64 key)
{
    for (int attempt = 0;; ++attempt) {
        auto guard = std::make_unique<DVItemLockGuard>(key, std::try_to_lock);
        if (guard->ownsLock())
            return guard;
        if (attempt >= busyItemAttempts)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(busyItemPauseMs));
    }
}

quint64 allocatedBytes(const QString& path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return quint64(st.st_blocks) * 512;
}

} // namespace

struct DVCacheRoom::Entry {
    QString path;
    quint64 allocated = 0;
    bool open = false;
    bool usedThisRun = false;
    quint64 lastUse = 0; // the use clock of this run, else the file's last access or change (seconds)
};

struct DVCacheRoom::Freed {
    int files = 0;
    int ranges = 0;
    quint64 bytes = 0;
};

QList<DVCacheRoom::Entry> DVCacheRoom::entries()
{
    QList<Entry> found;
    const QString folder = persistentFolder();
    if (folder.isEmpty())
        return found;
    DVItemManager* store = itemStore();
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        struct stat st = {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Clean content only: one server file's cache, nothing unsent. A file no item names may be one
        // being made; the quit clean-up takes those.
        const auto items = itemsOfCacheFile(store, path);
        if (items.size() != 1 || !isServerFile(*items.first()) || UnsentContent::holdsUnsentContent(items.first()))
            continue;
        Entry entry;
        entry.path = path;
        entry.allocated = quint64(st.st_blocks) * 512;
        entry.open = DVFileHandle::isOpenPath(path);
        {
            std::lock_guard lock(mutex_);
            const auto use = uses_.constFind(path);
            entry.usedThisRun = use != uses_.cend();
            entry.lastUse = entry.usedThisRun ? use->stamp : quint64(std::max(st.st_atim.tv_sec, st.st_mtim.tv_sec));
        }
        found << entry;
    }
    // Least recently used first: files not used in this run by their times, then the ones used since.
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
        return std::pair(a.usedThisRun, a.lastUse) < std::pair(b.usedThisRun, b.lastUse);
    });
    return found;
}

quint64 DVCacheRoom::cleanBytes()
{
    quint64 total = 0;
    for (const Entry& entry : entries())
        total += entry.allocated;
    return total;
}

quint64 DVCacheRoom::evict(quint64 cleanTarget, quint64 freeTarget, const QString& keepPath)
{
    std::lock_guard evicting(evictMutex_);
    QList<Entry> all = entries();
    quint64 clean = 0;
    for (const Entry& entry : std::as_const(all))
        clean += entry.allocated;
    const QString folder = persistentFolder();
    quint64 free = freeBytesOfDisk(folder).value_or(0);
    const quint64 cleanBefore = clean;
    auto enough = [&] { return clean <= cleanTarget && free >= freeTarget; };
    auto wanted = [&] {
        return std::max(clean > cleanTarget ? clean - cleanTarget : 0, free < freeTarget ? freeTarget - free : 0);
    };
    Freed freed;
    // Whole files first, least recently used first; open ones and the one being fetched into stay.
    for (const Entry& entry : std::as_const(all)) {
        if (enough())
            break;
        if (entry.open || entry.path == keepPath || !freeWholeFile(entry, freed))
            continue;
        clean -= std::min(clean, entry.allocated);
        free += entry.allocated;
    }
    // Then block ranges of the open ones, the file being fetched into last.
    std::stable_partition(all.begin(), all.end(), [&](const Entry& entry) { return entry.path != keepPath; });
    for (const Entry& entry : std::as_const(all)) {
        if (enough())
            break;
        if (!entry.open && entry.path != keepPath)
            continue;
        const quint64 done = freeBlocksOf(entry, wanted(), freed);
        clean -= std::min(clean, done);
        free += done;
    }
    free = freeBytesOfDisk(folder).value_or(free);
    {
        std::lock_guard lock(mutex_);
        cleanEstimate_ = clean;
        // Nothing could be let go: the next ones do not look again at once (a stream of writes onto a
        // full disk would look at every one of them).
        fruitlessAtMs_ = freed.bytes == 0 ? QDateTime::currentMSecsSinceEpoch() : 0;
    }
    if (freed.bytes > 0) {
        Log::write(QStringLiteral("NOTE: the cache made room: %1 files and %2 block ranges of clean content let go, %3 freed "
                                  "(clean content %4, now %5; %6 free on its disk)")
                       .arg(freed.files)
                       .arg(freed.ranges)
                       .arg(megabytes(freed.bytes), megabytes(cleanBefore), megabytes(clean), megabytes(free)));
        DVBlockBitmap::writePending();
    }
    return freed.bytes;
}

bool DVCacheRoom::freeWholeFile(const Entry& entry, Freed& freed)
{
    DVItemManager* store = itemStore();
    const auto items = itemsOfCacheFile(store, entry.path);
    if (items.size() != 1 || !isServerFile(*items.first()))
        return false;
    const std::shared_ptr<DVItem>& item = items.first();
    // An item busy elsewhere for longer (a write, an upload's end) is passed over.
    const std::unique_ptr<DVItemLockGuard> guard = lockSoon(item->objectID().key());
    if (!guard || DVFileHandle::isOpenPath(entry.path) || UnsentContent::holdsUnsentContentNow(store, item->objectID()))
        return false;
    // Not while a read-ahead of the file runs: it writes into the file it holds open.
    if (!DVFileCacheManager::sharedInstance().waitForReadAheadsOf(item, 0))
        return false;
    const quint64 bytes = allocatedBytes(entry.path);
    if (!CacheFiles::removeFile(entry.path))
        return false;
    const std::shared_ptr<DVManagedObjectContext> context = item->managedObjectContext();
    if (const std::shared_ptr<DVFileCache> cache = item->dvFileCache()) {
        DVBlockBitmap::remove(cache->bitmap());
        context->deleteObject(cache);
    }
    if (context->hasChanges() && store)
        store->saveChanges();
    noLongerComplete(item);
    ++freed.files;
    freed.bytes += bytes;
    return true;
}

quint64 DVCacheRoom::freeBlocksOf(const Entry& entry, quint64 wanted, Freed& freed)
{
    DVItemManager* store = itemStore();
    const auto items = itemsOfCacheFile(store, entry.path);
    if (items.size() != 1 || !isServerFile(*items.first()))
        return 0;
    const std::shared_ptr<DVItem>& item = items.first();
    const std::unique_ptr<DVItemLockGuard> guard = lockSoon(item->objectID().key());
    if (!guard || UnsentContent::holdsUnsentContentNow(store, item->objectID()))
        return 0;
    const std::shared_ptr<DVFileCache> cache = item->dvFileCache();
    const qint64 length = CacheFiles::fileSize(entry.path);
    std::optional<QByteArray> bits = cache ? DVBlockBitmap::read(cache->bitmap()) : std::nullopt;
    if (!bits || length != item->size() || bits->size() != DVBlockBitmap::blockCount(length))
        return 0; // no bitmap to say which blocks can be fetched again
    // The blocks just read and those the reader will want next stay; how many ahead follows the cap,
    // so that a small cache still has blocks to let go behind a reader.
    const quint64 cap = limits().cap;
    qint64 keptFrom = 0, keptTo = 0;
    {
        std::lock_guard lock(mutex_);
        const LastRead use = uses_.value(entry.path);
        keptFrom = use.from - std::min<qint64>(keptBehindRead, qint64(cap / 16));
        keptTo = use.to + std::min<qint64>(DVFileCacheManager::kMaxReadAhead, qint64(cap / 4));
    }
    const int descriptor = ::open(QFile::encodeName(entry.path).constData(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return 0;
    quint64 done = 0;
    int ranges = 0;
    const qint64 blocks = bits->size();
    for (qint64 first = 0; first < blocks && done < wanted;) {
        if (bits->at(first) != DVBlockBitmap::present || (DVBlockBitmap::blockEnd(first, length) > keptFrom
                                                          && DVBlockBitmap::blockStart(first) < keptTo)) {
            ++first;
            continue;
        }
        qint64 last = first;
        while (last + 1 < blocks && bits->at(last + 1) == DVBlockBitmap::present
               && !(DVBlockBitmap::blockEnd(last + 1, length) > keptFrom && DVBlockBitmap::blockStart(last + 1) < keptTo)
               && quint64(DVBlockBitmap::blockEnd(last, length) - DVBlockBitmap::blockStart(first)) < wanted - done)
            ++last;
        const qint64 from = DVBlockBitmap::blockStart(first);
        const qint64 to = DVBlockBitmap::blockEnd(last, length);
        // Missing first, then the bytes go: whoever looks finds them missing before they are gone.
        DVBlockBitmap::markMissing(cache->bitmap(), &*bits, first, last);
        {
            std::lock_guard lock(mutex_);
            evictions_.push_back(Eviction{++evictionMark_, entry.path, from, to});
            if (evictions_.size() > evictionsRemembered)
                evictions_.pop_front();
        }
        const quint64 before = allocatedBytes(entry.path);
        if (::fallocate(descriptor, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, from, to - from) != 0) {
            Log::write(QStringLiteral("ERROR: the blocks of %1 cannot be let go: %2").arg(entry.path, QString::fromLocal8Bit(strerror(errno))));
            break;
        }
        const quint64 after = allocatedBytes(entry.path);
        done += before > after ? before - after : 0;
        ++ranges;
        first = last + 1;
    }
    ::close(descriptor);
    freed.ranges += ranges;
    freed.bytes += done;
    if (ranges > 0)
        noLongerComplete(item);
    return done;
}
