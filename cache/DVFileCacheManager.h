#pragma once
// The cache manager of the disk service (one per process, sharedInstance):
//
// The block cache. A server file's content reaches the volume on demand in 65,536-byte blocks: each
// cached server file has a cache file of the file's size and a bitmap file (DVBlockBitmap) saying which
// blocks hold server data. A read asks checkStatusAndGetSize for the span from the first to the last
// missing block of its range, then downloadBlockWithItem fetches that span in one ranged request (and the
// block after it in the background), writes it and marks it. When no block is missing any more the item is
// a complete local copy (sync state 3) and its badge is refreshed.
//   - The right to fetch is a ready-signed request of the file service ("osdownload"). It is held per
//     item and revision, for every thread, and asked for again once when the object store refuses it
//     (an expired signature) and after a failed fetch.
//   - Downloads stream (DVRangedDownload): the answer is checked before its first byte is kept, and each
//     block that arrived whole is written and marked at once; a failed fetch leaves the unfinished block
//     missing and changes no sync state.
//   - Writing a fetched block and marking it happen under the item's lock (DVItemLocks), re-reading the
//     bitmap first: only a block still missing takes server bytes, so a block the user wrote, cut or
//     replaced (DVBlockCache) is never overwritten. The network wait holds no lock.
//   - Missing blocks are fetched only while the cache holds the revision the item names and the server
//     serves; otherwise the fetch fails and nothing of another version enters the cache file.
//   - A bitmap that says "present" for bytes the cache file does not have (the file is missing or too
//     short) is corrected first, so a read never returns bytes that were never downloaded.
//   - Without the download right (rights bit 0x40, or a 403002 refusal) a read is refused with EACCES.
//
// The upload trigger. Every upload step of the disk service runs on the serial queue "uploading.queue".
// The upload check starts the next waiting upload record when no volume upload is running; a timer fires
// it every 60 seconds. The uploads themselves are the upload engine's (DVUploadEngine).
//
// The window requests. "NotificationCallTransferWindow" and "NotificationShowDirctUploadPanel" open the
// transfer and direct-upload windows (DVServiceWindows).
#include "platform/Dispatch.h"
#include "session/DVError.h"
#include "store/FileSystem/DVObjectID.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <optional>

class DVFileHandle;
class DVFileUpload;
class DVItem;
class DVItemManager;
class DVManagedObjectContext;
class DVUploader;

inline const QString NotificationCallTransferWindow = QStringLiteral("NotificationCallTransferWindow");
inline const QString NotificationShowDirctUploadPanel = QStringLiteral("NotificationShowDirctUploadPanel");

class DVFileCacheManager {
public:
    static DVFileCacheManager& sharedInstance();
    DVFileCacheManager(const DVFileCacheManager&) = delete;
    DVFileCacheManager& operator=(const DVFileCacheManager&) = delete;

    // The item store of the upload check: the one set here, else the process's store.
    void setItemManager(DVItemManager* manager);
    DVItemManager* itemManager() const;

    // ---- block cache (synchronous on the calling thread unless said otherwise) ----

    struct MissingSpan {
        qint64 newStartOffset = 0;
        quint64 newSize = 0; // 0: nothing is missing
    };
    struct ReadyDownloadSpan {
        qint64 newReadyDownloadStartOffset = 0;
        quint64 newReadyDownloadSize = 0; // 0: nothing to fetch
    };
    using DownloadHandle = std::function<void(const std::optional<DVError>& error)>;

    // (Re)makes the item's cache record and bitmap at the item's revision, every block marked with the
    // value ("0" or "1"), in the given context, and saves.
    void makeFileCacheInitValue(const QString& value, const std::shared_ptr<DVItem>& item,
                                const std::shared_ptr<DVManagedObjectContext>& context);
    // Writes the value block-count times as the bitmap file's content.
    // madeNow: the bitmap file was just made for a new cache record (DVBlockBitmap::writeNew).
    static bool writeInitBitMap(const QString& bitmapPath, qint64 blockNumber, const QString& value, bool madeNow = false);
    // The missing span of a read: from the first to the last missing block of the range.
    MissingSpan checkStatusAndGetSize(quint64 size, qint64 offset, const std::shared_ptr<DVItem>& item);
    // Whether the bitmap shows every block of the range present and has one mark per block of a cache
    // file of cacheLength bytes: then checkStatusAndGetSize finds nothing to fetch for the range either,
    // and the read needs no look at the store. When so, the line that check logs of the range's blocks,
    // for the caller to log.
    static std::optional<QString> rangeIsPresent(const QString& bitmap, qint64 cacheLength, quint64 size, qint64 offset);
    // The read-ahead span: the block after the range, when it exists and is missing.
    ReadyDownloadSpan checkReadyDownloadStatusAndGetSize(quint64 size, qint64 offset, const std::shared_ptr<DVItem>& item);
    // Fetches the missing span of a read and queues the read-ahead of the block after it. *error (may be
    // nullptr) receives the failure: EACCES (POSIX) without the download right, ENOENT when the cache
    // file has gone, or the error of the request. The first failure of an item shows an alert.
    void downloadBlockWithItem(const std::shared_ptr<DVItem>& item, quint64 size, qint64 offset, DVFileHandle* handle,
                               std::optional<DVError>* error);
    // One ranged fetch (the file handle is not used: the write opens the cache file itself). handle is
    // called once, with the error or an empty optional. False when no ready-signed request could be had.
    bool downloadFile(const std::shared_ptr<DVItem>& item, quint64 size, qint64 offset, DVFileHandle* fileHandle,
                      const DownloadHandle& handle);
    // Marks the blocks of the span present; when none is missing any more, a server-only item (sync state
    // 0 or 1) without unsent content becomes 3 and its badge is pushed. The volume's own edits do not
    // come here: DVBlockCache keeps their marks.
    void writeBitMapOfSize(quint64 size, qint64 offset, const std::shared_ptr<DVItem>& item);
    // Waits until no read-ahead is running or queued (quit, before the cache is cleared; tests). False
    // when the time ran out first.
    bool waitForReadAheads(int timeoutMs);
    // The same for the read-aheads of one file only.
    bool waitForReadAheadsOf(const std::shared_ptr<DVItem>& item, int timeoutMs);

    // Follows the reads of a server file (DVFileCacheManagerReadAhead.cpp): while each read begins where
    // the one before ended, the read-ahead on the global queue grows, up to kMaxReadAhead in flight in
    // streaming ranged requests of a quarter of it each, so the next ones are on their way while one
    // arrives; a read that jumps elsewhere stops it. Called for every read of the file,
    // also one that finds its blocks present, so the stream stays ahead of the reader.
    void keepReadingAhead(const std::shared_ptr<DVItem>& item, quint64 size, qint64 offset);
    // The same for the item with the key and size; itemOfRead is asked for the item only when a
    // read-ahead is to be queued.
    void keepReadingAhead(qint64 key, qint64 fileSize, quint64 size, qint64 offset,
                          const std::function<std::shared_ptr<DVItem>()>& itemOfRead);
    static constexpr qint64 kMaxReadAhead = 16 * 1024 * 1024;

    // Who a fetch is for: a read (which also queues the read-ahead of the next block), a write that needs
    // the server's bytes around its edit, or an upload; only the first two show the download alert.
    enum class FetchKind { ForReadWithReadAhead, ForWrite, ForUpload };
    // Fetches the given missing blocks (ascending), neighbours in one request, streamed into the cache
    // file; blocks marked present meanwhile are left alone. False with *error when one could not be had.
    bool fetchMissingBlocks(const std::shared_ptr<DVItem>& item, const QList<qint64>& blocks, FetchKind kind,
                            std::optional<DVError>* error);
    // The item's bitmap when it can be trusted, with one mark per block of its cache file; corrected
    // where a file holding server bytes only lacks what it claims. Empty when nothing may be fetched for
    // the item (no bitmap and content that is not the server's). Call it holding the item's lock.
    std::optional<QByteArray> consistentBitmap(const std::shared_ptr<DVItem>& item);

    // ---- upload trigger ----

    Dispatch::SerialQueue& uploadQueue() { return *uploadQueue_; }
    Dispatch::SerialQueue& backgroundQueue() { return *backgroundQueue_; }
    // The item's upload record, made or re-queued (status 0, needUpload YES), saved; on the caller's thread.
    static std::shared_ptr<DVFileUpload> getNewDVFileUploadWithDVItem(const std::shared_ptr<DVItem>& item);
    // The first write through an open handle: records, before the edit can be lost to a crash or a quit,
    // that the item holds an edit not yet handed off: a waiting record with needUpload NO, which the
    // upload check leaves alone until the close hands it off (getNewDVFileUploadWithDVItem). A record that
    // already waits or is paused is kept as it is. Saved; on the caller's thread.
    static std::shared_ptr<DVFileUpload> recordPendingEdit(const std::shared_ptr<DVItem>& item);
    // The items whose edits were recorded and never handed off (their handles died with the last run), in
    // the calling thread's context; the disk service hands them off at start.
    static QList<std::shared_ptr<DVItem>> itemsWithPendingEdits(DVItemManager* store);
    // The upload check; runs on "uploading.queue".
    void getIsUploadingAndStartUpload();
    // Queues the upload check on "uploading.queue".
    void resfreshUploadFile();
    // Starts the 60-second trigger (first fire at once) on the global queue; does nothing when it runs.
    void startTimerUploadFile();
    // At quit: the trigger stops, the upload check starts nothing any more, and the call of the upload in
    // progress is cancelled; its record keeps waiting and is sent again at the next start. The caller then
    // stops "uploading.queue" and waits for it, so that no upload step outlives the process's end.
    void stopUploadsForQuit();
    // The records of the volume upload in progress (at most one). Upload queue.
    QList<std::shared_ptr<DVFileUpload>> uploadArray() const;
    // Takes the record out of uploadArray (the upload engine, on every way out of an upload).
    void removeFromUploadArray(const DVObjectID& record);
    // The context of the thread that ran the last upload check; saved at quit when it has changes.
    std::shared_ptr<DVManagedObjectContext> uploadcontext() const;
    // The uploader of the volume upload in progress; the transfer window clears it on pause.
    std::shared_ptr<DVUploader> currentUploader() const;
    void setCurrentUploader(const std::shared_ptr<DVUploader>& uploader);
    quint64 uploadIndex() const;

    // ---- the transfer window's actions on volume uploads (DVFileCacheManagerControl.cpp) ----
    // Any thread; each saves in the calling thread's context and, where something may start, queues the
    // upload check on "uploading.queue". record: the DVFileUpload's object ID.
    // Pauses a waiting or running upload (status 0 -> 1; a record that ended meanwhile keeps its end).
    // The running one keeps how far it got (uploadPartIndex), its call is cancelled and currentUploader
    // cleared; its uploader stops at its next step and frees uploadArray. False when nothing was paused.
    bool pauseUpload(const DVObjectID& record);
    // A paused (or failed) record waits again (status 0). False when it was not paused or failed.
    bool resumeUpload(const DVObjectID& record);
    // Drops a waiting, paused or running upload: cancelled as above, the record failed (3) and the item
    // unsynchronized (5), listed for a later upload. False when the record was neither.
    bool deleteUpload(const DVObjectID& record);
    // Pauses the running upload and every waiting record; starts every paused one again.
    void pauseAllUploads();
    void startAllUploads();

    // ---- the volume's changes of items in upload (DVFileCacheManagerHold.cpp) ----
    // Runs change on the calling thread while no upload step runs, so that a rename, move or remove of a
    // file in upload meets its upload either not begun, between two steps, or ended, never half-way. With
    // stopIt the running upload of the record (when it runs) is cancelled first, as the transfer window's
    // delete does, so its step ends at once (the call that makes its document is let finish). The upload
    // queue then waits in a task of its own until change returns. On the upload queue it runs at once.
    void withUploadsHeld(const DVObjectID& record, bool stopIt, const std::function<void()>& change);
    // True while the record's upload runs (it is in uploadArray).
    bool isRunning(const DVObjectID& record) const;

    // ---- window requests ----

    // Main thread: opens the transfer window, then saves the calling thread's item-store context.
    void showFileTransferWindow();
    // Queues the opening of the direct-upload window on the main queue and returns at once.
    void showDirctUploadPanel();

    // The size of the file at the path; 0 when nothing is there.
    static qint64 getFileSizeFromPath(const QString& path);
    static QString md5(const QString& text);

private:
    DVFileCacheManager();
    void addObserver();
    static std::shared_ptr<DVFileUpload> saveUploadRecord(const std::shared_ptr<DVItem>& item, bool handOff);
    // Cancels the running upload when it is the record's: its uploader stops and currentUploader is
    // cleared. The uploader's part in flight, or 0 when it was not running or before its first part.
    quint64 stopRunningUpload(const DVObjectID& record);

    // The ready-signed request for the item at its revision: the one held, or a new one from the file
    // service (held from then on). Empty with *error on failure.
    QVariantMap downloadRequestFor(const std::shared_ptr<DVItem>& item, bool* fresh, std::optional<DVError>* error);
    // The cache file and the bitmap file of one download, held open while its blocks arrive.
    struct StreamFiles;
    // Writes one fetched block into the cache file and marks it, under the item's lock, when it is still
    // missing; an error only when the cache file cannot take it.
    std::optional<DVError> storeFetchedBlock(const std::shared_ptr<DVItem>& item, StreamFiles& files, qint64 offset,
                                             const QByteArray& bytes);
    std::optional<DVError> storeFetchedBlockLocked(const std::shared_ptr<DVItem>& item, StreamFiles& files, qint64 offset,
                                                   const QByteArray& bytes, bool* stored);
    // downloadFile for the item read just now in this thread's context, known by the display path.
    bool downloadItem(const std::shared_ptr<DVItem>& mine, const QString& displayPath, quint64 size, qint64 offset,
                      const DownloadHandle& handle);
    // A server-only file whose every block is present becomes a complete local copy (sync state 3).
    void becomeCompleteCopyWhenNothingMissing(const std::shared_ptr<DVItem>& item);
    bool fetchSpan(const std::shared_ptr<DVItem>& item, quint64 size, qint64 offset, FetchKind kind,
                   std::optional<DVError>* error);
    void queueReadAhead(const std::shared_ptr<DVItem>& item, quint64 size, qint64 offset);
    // Runs the work on the global queue with the item in that thread's context, counted as a read-ahead
    // of the item (waitForReadAheads).
    void queueReadAheadWork(const std::shared_ptr<DVItem>& item, std::function<void(const std::shared_ptr<DVItem>&)> work);
    // Queues the fetch of what is missing of the bytes from..to - 1, as one request.
    void queueReadAheadOfRange(const std::shared_ptr<DVItem>& item, qint64 from, qint64 to);
    // A fetch on its way, by item key, over the bytes from..to - 1.
    struct FetchInFlight {
        qint64 key;
        qint64 from;
        qint64 to;
        bool stalled = false; // it ended because the object store went silent
        std::chrono::steady_clock::time_point ended{};
    };
    // Holds the span as being fetched while it lives; readers of the span wait for it.
    class InFlightMark {
    public:
        InFlightMark(DVFileCacheManager& manager, qint64 key, qint64 from, qint64 to);
        ~InFlightMark();
        InFlightMark(const InFlightMark&) = delete;
        InFlightMark& operator=(const InFlightMark&) = delete;
        // Notes the fetch's failure: one that stalled fails the readers waiting for it too, at once,
        // rather than having each of them wait out the idle limit again.
        void noteFailure(const DVError& error);

    private:
        DVFileCacheManager& manager_;
        qint64 key_;
        qint64 from_;
    };
    // When a fetch on its way covers the span, waits for it: Present once the span's blocks are all
    // there, Stalled when the fetch it waited for stalled, NotCovered when no fetch covers it (any more)
    // and the caller fetches itself.
    enum class InFlightWait { Present, Stalled, NotCovered };
    // *hadToWait learns whether it waited at all.
    InFlightWait waitForFetchInFlight(const std::shared_ptr<DVItem>& item, quint64 size, qint64 offset, bool* hadToWait);
    // True when the block after the span is already fetched or on its way in the item's stream, or the
    // stream jumped (no read-ahead for random reads).
    bool readAheadCovers(const std::shared_ptr<DVItem>& item, quint64 size, qint64 offset);
    // Tells readers waiting for blocks of a fetch in flight that blocks arrived or a fetch ended.
    void noteBlocksArrived();
    // The same for a block of one item that ends at blockEnd: only readers of that item are woken, and
    // only once the block reaches the end of what one of them waits for, so that a stream does not wake
    // its readers at every block.
    void noteBlocksArrivedOf(qint64 key, qint64 blockEnd);
    void showDownloadAlert(const std::shared_ptr<DVItem>& item, const DVError& error);

    std::unique_ptr<Dispatch::SerialQueue> uploadQueue_;
    std::unique_ptr<Dispatch::SerialQueue> backgroundQueue_;
    std::unique_ptr<Dispatch::RepeatingTimer> uploadTrigger_;

    mutable std::mutex mutex_; // guards the fields below
    DVItemManager* itemManager_ = nullptr;
    QList<std::shared_ptr<DVFileUpload>> uploadArray_;
    std::shared_ptr<DVManagedObjectContext> uploadcontext_;
    std::shared_ptr<DVUploader> currentUploader_;
    quint64 uploadIndex_ = 0;
    bool uploadsStopped_ = false;

    std::mutex readAheadMutex_;
    std::condition_variable readAheadsDone_;
    int readAheads_ = 0;
    QHash<qint64, int> readAheadsOf_; // by the item's object key
    // The readers in waitForFetchInFlight, by the item's object key, each item's with a wake of their own:
    // a block of one file wakes only the readers of that file.
    struct BlockWaiters {
        std::multiset<qint64> ends; // where the range of each waiting reader ends
        quint64 wakes = 0;          // counts the wakes, so that none is missed between a look and the wait
        std::condition_variable arrived;
    };
    std::map<qint64, BlockWaiters> blockWaiters_;
    // The read stream of each item (guarded by readAheadMutex_): where the last read ended, the size of
    // the read-ahead, how far it reaches, and whether the reads jumped.
    struct ReadStream {
        qint64 readEnd = -1;
        qint64 window = 0;
        qint64 aheadEnd = 0;
        bool jumped = false;
    };
    QHash<qint64, ReadStream> streams_;
    QList<FetchInFlight> inFlight_; // guarded by readAheadMutex_
    QList<FetchInFlight> stalledFetches_; // guarded by readAheadMutex_; the last few seconds' only
};
