// The sequential read-ahead of DVFileCacheManager: each item's read stream, the fetches on their way and
// the readers that wait for them instead of asking for the same bytes again.
#include "cache/DVFileCacheManager.h"

#include "cache/DVBlockBitmap.h"
#include "cache/DVCacheRoom.h"
#include "platform/HttpTransport.h"
#include "store/DVItemManager.h"
#include "store/FileSystem/DVFileCache.h"
#include "store/FileSystem/DVItem.h"

#include <QScopeGuard>
#include <chrono>

namespace {

// The first read-ahead of a sequential stream: as much as one large read of the kernel.
constexpr qint64 kFirstWindow = 1024 * 1024;
// Reads that end up to this far from where the stream stood still follow it: the kernel sends the reads
// of one stream on several threads, which may answer them out of order.
constexpr qint64 kFollowSlack = 4 * 1024 * 1024;
// How long a stalled fetch fails the readers that waited for it.
constexpr auto kStalledFetchMemory = std::chrono::seconds(10);
// A waiting reader looks again at least this often (a block may land between its look and its wait).
constexpr auto kWaitSlice = std::chrono::milliseconds(50);

bool blocksPresent(const QString& bitmap, quint64 size, qint64 offset)
{
    const std::optional<QByteArray> bits = bitmap.isEmpty() ? std::nullopt : DVBlockBitmap::read(bitmap);
    if (!bits || size == 0)
        return false;
    const qint64 first = DVBlockBitmap::blockOfByte(offset);
    const qint64 last = std::min<qint64>(DVBlockBitmap::blockOfByte(offset + qint64(size) - 1), bits->size() - 1);
    for (qint64 block = first; block <= last; ++block) {
        if (bits->at(block) != DVBlockBitmap::present)
            return false;
    }
    return true;
}

} // namespace

DVFileCacheManager::InFlightMark::InFlightMark(DVFileCacheManager& manager, qint64 key, qint64 from, qint64 to)
    : manager_(manager), key_(key), from_(from)
{
    std::lock_guard lock(manager_.readAheadMutex_);
    manager_.inFlight_.append({key, from, to});
}

DVFileCacheManager::InFlightMark::~InFlightMark()
{
    {
        std::lock_guard lock(manager_.readAheadMutex_);
        const auto now = std::chrono::steady_clock::now();
        manager_.stalledFetches_.removeIf([&](const FetchInFlight& fetch) { return now - fetch.ended > kStalledFetchMemory; });
        for (qsizetype i = 0; i < manager_.inFlight_.size(); ++i) {
            if (manager_.inFlight_[i].key == key_ && manager_.inFlight_[i].from == from_) {
                FetchInFlight ended = manager_.inFlight_.takeAt(i);
                if (ended.stalled) {
                    ended.ended = now;
                    manager_.stalledFetches_.append(ended);
                }
                break;
            }
        }
    }
    manager_.noteBlocksArrived();
}

void DVFileCacheManager::InFlightMark::noteFailure(const DVError& error)
{
    if (error.domain() != HttpTransportErrorDomain || error.code() != HttpTransportError::TimedOut)
        return;
    std::lock_guard lock(manager_.readAheadMutex_);
    for (FetchInFlight& fetch : manager_.inFlight_) {
        if (fetch.key == key_ && fetch.from == from_)
            fetch.stalled = true;
    }
}

void DVFileCacheManager::noteBlocksArrived()
{
    std::lock_guard lock(readAheadMutex_);
    for (auto& [key, waiters] : blockWaiters_) {
        ++waiters.wakes;
        waiters.arrived.notify_all();
    }
    readAheadsDone_.notify_all();
}

void DVFileCacheManager::noteBlocksArrivedOf(qint64 key, qint64 blockEnd)
{
    // A fetch stores its blocks in order, so a reader's range is complete at the earliest once a block
    // reaching its end has arrived. Under the lock: the item's waiters go from the table as soon as the
    // last of them leaves.
    std::lock_guard lock(readAheadMutex_);
    const auto found = blockWaiters_.find(key);
    if (found != blockWaiters_.end() && !found->second.ends.empty() && blockEnd >= *found->second.ends.begin()) {
        ++found->second.wakes;
        found->second.arrived.notify_all();
    }
}

void DVFileCacheManager::keepReadingAhead(const std::shared_ptr<DVItem>& item, quint64 size, qint64 offset)
{
    if (item)
        keepReadingAhead(item->objectID().key(), item->size(), size, offset, [&item] { return item; });
}

void DVFileCacheManager::keepReadingAhead(qint64 key, qint64 fileSize, quint64 size, qint64 offset,
                                          const std::function<std::shared_ptr<DVItem>()>& itemOfRead)
{
    if (size == 0 || offset < 0)
        return;
    const qint64 end = offset + qint64(size);
    // What is read ahead stays within what the cache's room keeps ahead of a reader (a quarter of the
    // cap): a small cache would otherwise hold more clean content than its cap while the blocks arrive.
    const quint64 cap = DVCacheRoom::shared().limits().cap;
    const qint64 maxWindow = cap == 0 ? kMaxReadAhead : std::clamp(qint64(cap / 4), kFirstWindow, kMaxReadAhead);
    qint64 from = 0;
    qint64 to = 0;
    {
        std::lock_guard lock(readAheadMutex_);
        ReadStream& stream = streams_[key];
        const bool follows = stream.readEnd >= 0 && offset <= stream.readEnd + kFollowSlack
                             && offset >= stream.readEnd - kFollowSlack && !(offset == 0 && stream.readEnd != 0);
        if (follows) {
            stream.jumped = false;
            stream.window = std::clamp(stream.window * 2, kFirstWindow, maxWindow);
            // Topped up by a quarter of the window at a time: a few requests stream side by side, each
            // on a connection of its own, and the next range is asked for before the one ahead ends.
            const qint64 target = std::min(end + stream.window, fileSize);
            if (target - std::max(stream.aheadEnd, end) >= stream.window / 4) {
                from = std::max(stream.aheadEnd, end);
                to = target;
                stream.aheadEnd = target;
            }
        } else {
            // A start at the beginning is a new stream; any other jump is a random read.
            stream.jumped = offset != 0;
            stream.window = 0;
            stream.aheadEnd = end;
        }
        stream.readEnd = follows ? std::max(stream.readEnd, end) : end;
    }
    if (to <= from)
        return;
    if (const std::shared_ptr<DVItem> item = itemOfRead())
        queueReadAheadOfRange(item, from, to);
}

bool DVFileCacheManager::readAheadCovers(const std::shared_ptr<DVItem>& item, quint64 size, qint64 offset)
{
    std::lock_guard lock(readAheadMutex_);
    const auto found = streams_.constFind(item->objectID().key());
    if (found == streams_.cend())
        return false;
    return found->jumped || found->aheadEnd > offset + qint64(size);
}

void DVFileCacheManager::queueReadAheadOfRange(const std::shared_ptr<DVItem>& item, qint64 from, qint64 to)
{
    queueReadAheadWork(item, [this, from, to](const std::shared_ptr<DVItem>& mine) {
        const MissingSpan span = checkStatusAndGetSize(quint64(to - from), from, mine);
        if (span.newSize > 0) {
            InFlightMark mark(*this, mine->objectID().key(), span.newStartOffset,
                              span.newStartOffset + qint64(span.newSize));
            // A failed read-ahead shows nothing: the read that needs the blocks fetches them itself,
            // unless the object store stalled.
            downloadFile(mine, span.newSize, span.newStartOffset, nullptr, [&mark](const std::optional<DVError>& error) {
                if (error)
                    mark.noteFailure(*error);
            });
        }
    });
}

void DVFileCacheManager::queueReadAheadWork(const std::shared_ptr<DVItem>& item,
                                            std::function<void(const std::shared_ptr<DVItem>&)> work)
{
    const std::shared_ptr<DVManagedObjectContext> owner = item ? item->managedObjectContext() : nullptr;
    DVItemManager* manager = owner ? owner->itemManager() : nullptr;
    if (!manager)
        return;
    const DVObjectID objectID = item->objectID();
    const qint64 key = objectID.key();
    {
        std::lock_guard lock(readAheadMutex_);
        ++readAheads_;
        ++readAheadsOf_[key];
    }
    Dispatch::globalAsync([this, manager, objectID, key, work = std::move(work)] {
        const std::shared_ptr<DVManagedObjectContext> context = manager->submanagedObjectContext();
        if (const std::shared_ptr<DVItem> mine = context ? context->objectWithIDAs<DVItem>(objectID) : nullptr)
            work(mine);
        std::lock_guard lock(readAheadMutex_);
        if (--readAheadsOf_[key] <= 0)
            readAheadsOf_.remove(key);
        --readAheads_;
        readAheadsDone_.notify_all();
    });
}

DVFileCacheManager::InFlightWait DVFileCacheManager::waitForFetchInFlight(const std::shared_ptr<DVItem>& item,
                                                                          quint64 size, qint64 offset, bool* hadToWait)
{
    const qint64 key = item->objectID().key();
    const qint64 end = offset + qint64(size);
    const auto covers = [&](const FetchInFlight& fetch) { return fetch.key == key && fetch.from <= offset && fetch.to >= end; };
    const auto since = std::chrono::steady_clock::now();
    bool waited = false;
    // The bitmap is looked up once: each wake then costs a look at the bitmap alone.
    const std::shared_ptr<DVFileCache> cache = item->dvFileCache();
    const QString bitmap = cache ? cache->bitmap() : QString();
    std::unique_lock lock(readAheadMutex_);
    // Counted as a waiter of the item for the whole wait, so that the item's blocks wake it (and only
    // readers of items with blocks arriving are woken); a wake that comes between its look at the bitmap
    // and its wait is seen by the count of wakes.
    BlockWaiters& waiters = blockWaiters_[key];
    const auto mine = waiters.ends.insert(end);
    const auto leave = qScopeGuard([&] {
        if (!lock.owns_lock())
            lock.lock();
        waiters.ends.erase(mine);
        if (waiters.ends.empty())
            blockWaiters_.erase(key);
    });
    for (;;) {
        const quint64 wakesSeen = waiters.wakes;
        const bool covered = std::any_of(inFlight_.cbegin(), inFlight_.cend(), covers);
        const bool stalled = waited && std::any_of(stalledFetches_.cbegin(), stalledFetches_.cend(), [&](const FetchInFlight& fetch) {
            return covers(fetch) && fetch.ended >= since;
        });
        lock.unlock();
        if (blocksPresent(bitmap, size, offset))
            return InFlightWait::Present;
        if (!covered)
            return stalled ? InFlightWait::Stalled : InFlightWait::NotCovered;
        waited = true;
        *hadToWait = true;
        lock.lock();
        waiters.arrived.wait_for(lock, kWaitSlice, [&] { return waiters.wakes != wakesSeen; });
    }
}
