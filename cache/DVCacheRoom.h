#pragma once
// The room of the block cache on its disk. The cache's clean content (cache files of server files that
// hold nothing but the server's bytes) stays within a cap, and whatever the cap the cache disk keeps a
// floor of free space. Both come from the client's settings file (<config home>/dorvane/Dorvane.ini,
// "MaxCacheBytes" and "CacheDiskFloorBytes"), and by default from the size of the cache disk (limitsFor).
//
// When a download would pass the cap or the floor, or a write (or a new cache file) the floor, the least
// recently used clean content makes room first:
//   - whole cache files of server files that no handle holds open, their bitmaps and cache records with
//     them (the item keeps its place in the tree and is fetched again when read);
//   - then block ranges of clean files that are open, away from where they are read now: the blocks are
//     marked missing first, then their bytes are let go (a hole), so a read finds them missing and fetches
//     them again. A read that took bytes from a range let go meanwhile reads again (evictedSince).
// Never evicted: a file with unsent content (UnsentContent), a local item (the temporary folder, or any
// item that is not a server file), a file whose item stays busy (its lock held) for more than a moment.
// Each eviction is one log line saying what it freed, and the floor one line when no clean content is left
// to free and one when there is room again; a bitmap kept in memory for want of room is stored once room
// is made.
// Safe from any thread; one eviction at a time.
#include <QHash>
#include <QString>
#include <QtGlobal>
#include <deque>
#include <mutex>
#include <optional>

class DVItemManager;

class DVCacheRoom {
public:
    static DVCacheRoom& shared();

    struct Limits {
        quint64 cap = 0;   // bytes of clean content
        quint64 floor = 0; // free bytes the cache disk keeps
    };
    // The default share: a quarter of the cache disk for the cap, and a floor of a twentieth of it, at
    // least 16 MiB and at most 2 GiB. Settings values above 0 replace either; a floor never exceeds the disk.
    static Limits limitsFor(quint64 diskBytes, quint64 configuredCap, quint64 configuredFloor);
    // The limits for the cache disk now (the settings file is read again when it changed).
    Limits limits();

    enum class Use { Download, Write };
    // Makes room for bytes more in the cache file at the path: a download within the cap and the floor,
    // a write within the floor. False when the room could not be made.
    bool makeRoomFor(const QString& cacheFile, qint64 bytes, Use use);
    // A write or a new file failed for want of room (ENOSPC): frees clean content for it. True when
    // something was freed, so one more try may succeed.
    bool makeRoomAfterNoSpace(const QString& cacheFile, qint64 bytes);
    // A download reserved with makeRoomFor has ended (its bytes are in the files now, or were not fetched).
    void endDownload(qint64 bytes);
    // Ends the download's reservation when it goes out of scope.
    class Reservation {
    public:
        Reservation(DVCacheRoom& room, qint64 bytes) : room_(room), bytes_(bytes) {}
        ~Reservation() { room_.endDownload(bytes_); }
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;

    private:
        DVCacheRoom& room_;
        qint64 bytes_;
    };

    // A read of the cache file: it was used now, at that range (kept from block eviction).
    void noteUse(const QString& cacheFile, qint64 offset, qint64 size);
    // For a reader: take the mark before looking at the bitmap, and after reading the bytes ask whether
    // blocks of that range were let go in between; then it reads again.
    quint64 evictionMark() const;
    bool evictedSince(quint64 mark, const QString& cacheFile, qint64 from, qint64 to) const;

    // The bytes the clean content takes on the disk now (a full look at the cache folder).
    quint64 cleanBytes();
    // Frees least recently used clean content until the clean content takes at most cleanTarget and the
    // disk has at least freeTarget free; the cache file at keepPath is evicted last. Answers the bytes freed.
    quint64 evict(quint64 cleanTarget, quint64 freeTarget, const QString& keepPath = {});

private:
    DVCacheRoom() = default;
    struct Entry;
    struct Freed;
    QList<Entry> entries();
    bool freeWholeFile(const Entry& entry, Freed& freed);
    quint64 freeBlocksOf(const Entry& entry, quint64 wanted, Freed& freed);
    static QString megabytes(quint64 bytes);
    bool recentlyFruitless() const;
    // Logs once when the disk becomes short of room that no clean content can make, and once when it has room again.
    void noteShortOfRoom(bool short_, quint64 wanted, const QString& cacheFile, const Limits& limits);
    static std::optional<quint64> freeBytesOfDisk(const QString& folder);
    static quint64 sizeOfDisk(const QString& folder);
    QString persistentFolder() const;
    DVItemManager* itemStore() const;

    std::mutex evictMutex_; // one eviction at a time
    mutable std::mutex mutex_; // guards the fields below
    struct LastRead {
        quint64 stamp = 0;
        qint64 from = 0;
        qint64 to = 0;
    };
    QHash<QString, LastRead> uses_;
    quint64 useClock_ = 0;
    struct Eviction {
        quint64 mark;
        QString path;
        qint64 from;
        qint64 to;
    };
    std::deque<Eviction> evictions_; // the latest ones only
    quint64 evictionMark_ = 0;
    std::optional<quint64> cleanEstimate_;
    quint64 reserved_ = 0;
    std::optional<Limits> limits_;
    qint64 fruitlessAtMs_ = 0;
    bool shortOfRoom_ = false;
    qint64 limitsStamp_ = -1;
    QString limitsFolder_;
};
