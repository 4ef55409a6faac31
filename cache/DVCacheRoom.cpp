#include "cache/DVCacheRoom.h"

#include "cache/CacheFiles.h"
#include "cache/DVBackupManager.h"
#include "cache/DVBlockBitmap.h"
#include "cache/DVFileCacheManager.h"
#include "cache/DVFileHandle.h"
#include "cache/DVItemLocks.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "store/DVBadgeSink.h"
#include "store/DVItemManager.h"
#include "store/UnsentContent.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr quint64 MiB = 1024 * 1024;
constexpr quint64 minimumFloor = 16 * MiB;
constexpr quint64 maximumFloor = 2048 * MiB;
// Evicting a little more than asked for keeps a stream of downloads from evicting at every request.
constexpr quint64 maximumSlack = 64 * MiB;
// Behind the range an open file was read last, blocks stay: readers often go back a little.
constexpr qint64 keptBehindRead = qint64(MiB);
constexpr qint64 fruitlessPauseMs = 1000;
constexpr int busyItemAttempts = 20;
constexpr int busyItemPauseMs = 5;
constexpr size_t evictionsRemembered = 4096;

const QString settingsKeyCap = QStringLiteral("MaxCacheBytes");
const QString settingsKeyFloor = QStringLiteral("CacheDiskFloorBytes");

QString settingsFile()
{
    const QString config = Paths::configHome();
    return config.isEmpty() ? QString() : config + QStringLiteral("/dorvane/Dorvane.ini");
}

QString megabytes(quint64 bytes)
{
    return QString::number(double(bytes) / double(MiB), 'f', 1) + QStringLiteral(" MiB");
}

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

DVCacheRoom& DVCacheRoom::shared()
{
    static DVCacheRoom* const room = new DVCacheRoom; // lives for the process: downloads end late
    return *room;
}

DVCacheRoom::Limits DVCacheRoom::limitsFor(quint64 diskBytes, quint64 configuredCap, quint64 configuredFloor)
{
    Limits limits;
    limits.cap = configuredCap > 0 ? configuredCap : diskBytes / 4;
    limits.floor = configuredFloor > 0 ? configuredFloor : std::clamp(diskBytes / 20, minimumFloor, maximumFloor);
    limits.floor = std::min(limits.floor, diskBytes);
    return limits;
}

DVCacheRoom::Limits DVCacheRoom::limits()
{
    // Read again whenever the settings file changed (or the cache folder did).
    const QString file = settingsFile();
    struct stat st = {};
    const qint64 stamp = !file.isEmpty() && ::stat(QFile::encodeName(file).constData(), &st) == 0
                             ? qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec + st.st_size
                             : -1;
    const QString folder = persistentFolder();
    {
        std::lock_guard lock(mutex_);
        if (limits_ && stamp == limitsStamp_ && folder == limitsFolder_)
            return *limits_;
    }
    quint64 cap = 0, floor = 0;
    if (stamp >= 0) {
        const QSettings settings(file, QSettings::IniFormat);
        cap = settings.value(settingsKeyCap).toULongLong();
        floor = settings.value(settingsKeyFloor).toULongLong();
    }
    const Limits limits = limitsFor(sizeOfDisk(folder), cap, floor);
    std::lock_guard lock(mutex_);
    if (!limits_ || limits_->cap != limits.cap || limits_->floor != limits.floor)
        Log::write(QStringLiteral("NOTE: the block cache keeps its clean content within %1 and %2 free on its disk")
                       .arg(megabytes(limits.cap), megabytes(limits.floor)));
    limits_ = limits;
    limitsStamp_ = stamp;
    limitsFolder_ = folder;
    return limits;
}

QString DVCacheRoom::persistentFolder() const
{
    const std::shared_ptr<DVBackupManager> backup = DVBackupManager::sharedManager();
    return backup && backup->persistentFolder() ? backup->persistentFolder()->path() : QString();
}

DVItemManager* DVCacheRoom::itemStore() const
{
    const std::shared_ptr<DVBackupManager> backup = DVBackupManager::sharedManager();
    return backup ? backup->itemStore() : DVItemManager::existingManager();
}

std::optional<quint64> DVCacheRoom::freeBytesOfDisk(const QString& folder)
{
    struct statvfs st = {};
    if (folder.isEmpty() || ::statvfs(QFile::encodeName(folder).constData(), &st) != 0)
        return std::nullopt;
    return quint64(st.f_bavail) * quint64(st.f_frsize);
}

quint64 DVCacheRoom::sizeOfDisk(const QString& folder)
{
    struct statvfs st = {};
    if (folder.isEmpty() || ::statvfs(QFile::encodeName(folder).constData(), &st) != 0)
        return 0;
    return quint64(st.f_blocks) * quint64(st.f_frsize);
}

bool DVCacheRoom::makeRoomFor(const QString& cacheFile, qint64 bytes, Use use)
{
    const QString folder = persistentFolder();
    const std::optional<quint64> free = freeBytesOfDisk(folder);
    if (!free)
        return true; // no cache folder yet: nothing to keep within
    const Limits limits = this->limits();
    const quint64 wanted = quint64(std::max<qint64>(bytes, 0));
    bool estimated = false;
    {
        std::lock_guard lock(mutex_);
        estimated = cleanEstimate_.has_value();
    }
    if (!estimated && use == Use::Download) {
        const quint64 clean = cleanBytes();
        std::lock_guard lock(mutex_);
        cleanEstimate_ = clean;
    }
    auto fits = [&](quint64 freeNow) {
        if (freeNow < limits.floor + wanted)
            return false;
        if (use == Use::Write)
            return true;
        std::lock_guard lock(mutex_);
        return cleanEstimate_.value_or(0) + reserved_ + wanted <= limits.cap;
    };
    bool room = fits(*free);
    if (!room) {
        const quint64 slack = std::min({limits.cap / 10, limits.floor, maximumSlack});
        quint64 reserved = 0;
        {
            std::lock_guard lock(mutex_);
            reserved = reserved_;
        }
        const quint64 keep = reserved + wanted + slack;
        const quint64 cleanTarget = use == Use::Write ? std::numeric_limits<quint64>::max()
                                                     : (limits.cap > keep ? limits.cap - keep : 0);
        // A download always looks (one per read at most); a stream of writes onto a full disk does not
        // look again at once after a look that found nothing to let go.
        if (use == Use::Download || !recentlyFruitless())
            evict(cleanTarget, limits.floor + wanted + slack, cacheFile);
        room = fits(freeBytesOfDisk(folder).value_or(0));
        if (use == Use::Write)
            noteShortOfRoom(!room, wanted, cacheFile, limits);
    } else {
        if (use == Use::Write)
            noteShortOfRoom(false, wanted, cacheFile, limits);
        if (*free >= limits.floor)
            DVBlockBitmap::writePending();
    }
    if (room && use == Use::Download) {
        std::lock_guard lock(mutex_);
        reserved_ += wanted;
    }
    return room;
}

bool DVCacheRoom::makeRoomAfterNoSpace(const QString& cacheFile, qint64 bytes)
{
    const Limits limits = this->limits();
    const quint64 wanted = quint64(std::max<qint64>(bytes, 0)) + std::min(limits.floor, maximumSlack);
    if (recentlyFruitless())
        return false;
    return evict(std::numeric_limits<quint64>::max(), limits.floor + wanted, cacheFile) > 0;
}

bool DVCacheRoom::recentlyFruitless() const
{
    std::lock_guard lock(mutex_);
    return fruitlessAtMs_ > 0 && QDateTime::currentMSecsSinceEpoch() - fruitlessAtMs_ < fruitlessPauseMs;
}

void DVCacheRoom::noteShortOfRoom(bool short_, quint64 wanted, const QString& cacheFile, const Limits& limits)
{
    {
        std::lock_guard lock(mutex_);
        if (shortOfRoom_ == short_)
            return;
        shortOfRoom_ = short_;
    }
    const std::optional<quint64> free = freeBytesOfDisk(persistentFolder());
    if (short_)
        Log::write(QStringLiteral("WARRING: the cache disk is short of room: %1 more wanted for %2, %3 free, floor %4; "
                                  "no clean content is left to let go")
                       .arg(megabytes(wanted), cacheFile.isEmpty() ? QStringLiteral("a new file") : cacheFile,
                            megabytes(free.value_or(0)), megabytes(limits.floor)));
    else
        Log::write(QStringLiteral("NOTE: the cache disk has room again: %1 free, floor %2")
                       .arg(megabytes(free.value_or(0)), megabytes(limits.floor)));
}

void DVCacheRoom::endDownload(qint64 bytes)
{
    const quint64 done = quint64(std::max<qint64>(bytes, 0));
    std::lock_guard lock(mutex_);
    reserved_ -= std::min(reserved_, done);
    if (cleanEstimate_)
        *cleanEstimate_ += done;
}

void DVCacheRoom::noteUse(const QString& cacheFile, qint64 offset, qint64 size)
{
    if (cacheFile.isEmpty())
        return;
    std::lock_guard lock(mutex_);
    uses_.insert(cacheFile, LastRead{++useClock_, offset, offset + size});
}

quint64 DVCacheRoom::evictionMark() const
{
    std::lock_guard lock(mutex_);
    return evictionMark_;
}

bool DVCacheRoom::evictedSince(quint64 mark, const QString& cacheFile, qint64 from, qint64 to) const
{
    std::lock_guard lock(mutex_);
    if (evictionMark_ == mark)
        return false;
    if (evictions_.empty() || evictions_.front().mark > mark + 1)
        return true; // the evictions since then are no longer all known
    return std::any_of(evictions_.begin(), evictions_.end(), [&](const Eviction& eviction) {
        return eviction.mark > mark && eviction.path == cacheFile && eviction.from < to && from < eviction.to;
    });
}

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
