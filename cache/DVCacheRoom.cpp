// DVCacheRoom: the limits, the look before a download or a write, and the marks readers check. The
// eviction itself is in DVCacheRoomEviction.cpp.
#include "cache/DVCacheRoom.h"

#include "cache/DVBackupManager.h"
#include "cache/DVBlockBitmap.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "store/DVItemManager.h"

#include <QDateTime>
#include <QFile>
#include <QSettings>
#include <algorithm>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

constexpr quint64 MiB = 1024 * 1024;
// The bounds hold only for the floor worked out from the disk's size; a floor set in the settings
// may lie outside them.
constexpr quint64 minimumFloor = 16 * MiB;
constexpr quint64 maximumFloor = 2048 * MiB;
// Evicting a little more than asked for keeps a stream of downloads from evicting at every request.
constexpr quint64 maximumSlack = 64 * MiB;
constexpr qint64 fruitlessPauseMs = 1000;

const QString settingsKeyCap = QStringLiteral("MaxCacheBytes");
const QString settingsKeyFloor = QStringLiteral("CacheDiskFloorBytes");

// Empty without a configuration folder; limits() then takes its stamp as -1 and uses the defaults.
QString settingsFile()
{
    const QString config = Paths::configHome();
    return config.isEmpty() ? QString() : config + QStringLiteral("/dorvane/Dorvane.ini");
}

} // namespace

QString DVCacheRoom::megabytes(quint64 bytes)
{
    return QString::number(double(bytes) / double(MiB), 'f', 1) + QStringLiteral(" MiB");
}

DVCacheRoom& DVCacheRoom::shared()
{
    static DVCacheRoom* const room = new DVCacheRoom; // lives for the process: downloads end late
    return *room;
}

// A configured value of 0 counts as not set. A disk of 100 GiB gives a cap of 25 GiB, and its
// twentieth, 5 GiB, is clamped to a floor of 2 GiB; a disk of 200 MiB gets the least floor, 16
// MiB.
DVCacheRoom::Limits DVCacheRoom::limitsFor(quint64 diskBytes, quint64 configuredCap, quint64 configuredFloor)
{
    Limits limits;
    limits.cap = configuredCap > 0 ? configuredCap : diskBytes / 4;
    limits.floor = configuredFloor > 0 ? configuredFloor : std::clamp(diskBytes / 20, minimumFloor, maximumFloor);
    // The floor never exceeds the disk. When the disk's size is unknown (0), this brings the floor
    // down to 0 as well.
    limits.floor = std::min(limits.floor, diskBytes);
    return limits;
}

DVCacheRoom::Limits DVCacheRoom::limits()
{
    // Read again whenever the settings file changed (or the cache folder did).
    const QString file = settingsFile();
    struct stat st = {};
    // Time and size of the settings file in one number, -1 when there is none. The -1 is compared
    // like any other stamp, so the defaults are kept between calls too.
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
    // The settings and the disk were read without the lock, so threads may get here together; the
    // comparison keeps unchanged limits from being logged again.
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
    // The blocks open to unprivileged processes, not all the free ones. An unknown amount is a
    // null result, which makeRoomFor tells apart from a full disk's 0.
    return quint64(st.f_bavail) * quint64(st.f_frsize);
}

quint64 DVCacheRoom::sizeOfDisk(const QString& folder)
{
    struct statvfs st = {};
    if (folder.isEmpty() || ::statvfs(QFile::encodeName(folder).constData(), &st) != 0)
        return 0;
    return quint64(st.f_blocks) * quint64(st.f_frsize);
}

// Checks the limits, evicts when they don't hold, then checks again. A granted download also
// reserves its bytes, which endDownload must give back with the same count; a refused one, or one
// let through without a cache folder, reserves nothing.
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
    // Only the cap needs the clean total, and only downloads are held to the cap, so a write never
    // pays for the count.
    if (!estimated && use == Use::Download) {
        const quint64 clean = cleanBytes();
        std::lock_guard lock(mutex_);
        cleanEstimate_ = clean;
    }
    // Both uses must leave the floor free after the wanted bytes. The lambda takes mutex_ itself,
    // so it is called with the lock released.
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
        // With a cap of 1000 MiB, 10 reserved, 20 wanted and 64 of slack, clean content may stay
        // up to 906 MiB. The test against the cap keeps the unsigned subtraction from wrapping. A
        // write passes the largest number, so only the free space asked for drives its eviction.
        const quint64 keep = reserved + wanted + slack;
        const quint64 cleanTarget = use == Use::Write ? std::numeric_limits<quint64>::max()
                                                     : (limits.cap > keep ? limits.cap - keep : 0);
        // A download always looks (one per read at most); a stream of writes onto a full disk does not
        // look again at once after a look that found nothing to let go.
        if (use == Use::Download || !recentlyFruitless())
            evict(cleanTarget, limits.floor + wanted + slack, cacheFile);
        // The disk is measured anew instead of relying on what the eviction reports; a failed
        // measurement counts as nothing free.
        room = fits(freeBytesOfDisk(folder).value_or(0));
        if (use == Use::Write)
            noteShortOfRoom(!room, wanted, cacheFile, limits);
    } else {
        if (use == Use::Write)
            noteShortOfRoom(false, wanted, cacheFile, limits);
        // Bitmaps that an earlier full disk kept in memory get another try here; with none waiting
        // this costs little.
        if (*free >= limits.floor)
            DVBlockBitmap::writePending();
    }
    if (room && use == Use::Download) {
        // Reserved bytes count against the cap at once, so downloads running side by side can't
        // each claim the same room.
        std::lock_guard lock(mutex_);
        reserved_ += wanted;
    }
    return room;
}

// True means that something was let go, not that the bytes now fit; the caller's next attempt
// shows that.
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
    // 0 stands for no fruitless look. After one at 5000 ms, writes skip the search up to 5999 ms
    // and look again from 6000 ms.
    return fruitlessAtMs_ > 0 && QDateTime::currentMSecsSinceEpoch() - fruitlessAtMs_ < fruitlessPauseMs;
}

void DVCacheRoom::noteShortOfRoom(bool short_, quint64 wanted, const QString& cacheFile, const Limits& limits)
{
    {
        std::lock_guard lock(mutex_);
        // Only a change of state is logged, so a stream of writes onto a full disk leaves one
        // line, not one per write.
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
    // The bytes move from reserved to clean. The minimum keeps the counter from wrapping when a
    // download had reserved nothing. Without an estimate nothing is added, since the next download
    // counts afresh.
    reserved_ -= std::min(reserved_, done);
    if (cleanEstimate_)
        *cleanEstimate_ += done;
}

void DVCacheRoom::noteUse(const QString& cacheFile, qint64 offset, qint64 size)
{
    if (cacheFile.isEmpty())
        return;
    std::lock_guard lock(mutex_);
    // A counter orders the reads, independent of the system clock. Each file keeps just its latest
    // range, whose end is exclusive.
    uses_.insert(cacheFile, LastRead{++useClock_, offset, offset + size});
}

// A reader takes the mark before it reads the cache file and hands it to evictedSince afterwards,
// to learn whether the range was let go meanwhile.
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
    // With mark 5, a list starting at 6 is complete, but one starting at 7 has lost eviction 6, so
    // the answer is a cautious true.
    if (evictions_.empty() || evictions_.front().mark > mark + 1)
        return true; // the evictions since then are no longer all known
    return std::any_of(evictions_.begin(), evictions_.end(), [&](const Eviction& eviction) {
        // Ranges that merely touch don't overlap: evicting bytes 0 to 65536 leaves a read from
        // 65536 on valid.
        return eviction.mark > mark && eviction.path == cacheFile && eviction.from < to && from < eviction.to;
    });
}

