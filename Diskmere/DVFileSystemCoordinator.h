#pragma once
// The disk service's central object: it carries out the file-system operations that the adapter
// (FileSystemClient) forwards, against the account's item store, its cache folders and the server.
// Made once (defaultCoordinator) from the sign-in record read at start; without a valid record there is
// no coordinator for the rest of the process.
//
// At creation it opens the account's store and cache folders, gives the user's clear-cache flags their
// first values, starts its timers (cache expiry at once and then hourly; lock refresh every 120 s; the
// alert-suppression sweep every 60 s, first after 60 s) and opens the link-search socket "search_socket"
// (backlog 10), announcing it with "NotificationRegisterServerSucess".
#include "Diskmere/LinkSearchBuffer.h"
#include "Diskmere/LockWorkExecutor.h"
#include "Diskmere/PendingUnlocks.h"
#include "Diskmere/OpenFileOwners.h"
#include "Diskmere/PrefetchedListings.h"
#include "cache/DVAlertSink.h"
#include "platform/DelayedActions.h"
#include "platform/Dispatch.h"
#include "platform/FileSystemError.h"
#include "platform/UnixSocketServer.h"

#include <QByteArray>
#include <QMap>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class DVBackupManager;
class DVError;
class DVFileHandle;
class DVItem;
using DVItemList = QList<std::shared_ptr<DVItem>>;
struct DVItemRecordsSeen;
class DVItemManager;
class DVManagedObjectContext;
class DVObjectID;
class Alert;

inline const QString NotificationRegisterServerSucess = QStringLiteral("NotificationRegisterServerSucess");
inline const QString DVLinkSearchSocketName = QStringLiteral("search_socket");

// The coordinator is also the process's alert sink (installed when it is made): the cache's alerts and its
// terminate request come to it.
class DVFileSystemCoordinator : public UnixSocketServerDelegate, public DVAlertSink {
public:
    // A name at the path was made, removed or renamed to or from it: its folder's modification and change
    // times become now for the session (the server keeps no such time of a folder); itemChanged: the
    // item at the path (a renamed one) changes status too.
    void noteNamesChangedAtPath(const QString& path, bool itemChanged = false);
    // Takes the owner and group out of the attributes; false with EPERM when they name anyone else.
    static bool acceptsOwnerChange(QVariantMap& attributes, FileSystemError* error);
    // The shared instance; nullptr for good when it could not be made (no valid sign-in record).
    static DVFileSystemCoordinator* defaultCoordinator();
    ~DVFileSystemCoordinator() override;

    DVItemManager* itemManager() const { return itemManager_; }
    std::shared_ptr<DVBackupManager> backupManager() const { return backupManager_; }
    // The item store's context of the calling thread.
    std::shared_ptr<DVManagedObjectContext> managedObjectContext() const;
    // The link-search socket server; nullptr when it could not listen.
    UnixSocketServer* server() const { return server_.get(); }
    // At quit, once the volume has gone: stops the timers and closes the link-search socket (its file
    // goes), so nothing runs while the process ends.
    void stopServices();

    // ---- the one-at-a-time section ----
    // The volume's operations, and every other thread that calls the coordinator's volume operations
    // (the listings of the auto-lock and the link search, the extension's commands), run inside this
    // section one at a time, as the coordinator's work relies on; a confirmation shown during an
    // operation holds it while it is up. A read waits for its blocks from the network outside it, and a
    // lookup, listing, open or create for the server's listing of a folder (callWithListingsFetchedOutsideSection),
    // so other calls, and readers of other files, go on meanwhile. Recursive: an operation may call another.
    std::recursive_mutex& operationSection() { return operationSection_; }
    // Runs call inside the section, with the folder listings it asks the server for fetched outside it: a
    // listing not fetched yet stops the call (its lookups answer nothing, its listing nullopt, and the
    // lookups of lookedUpFirst, made first, keep call from running), the section is left while the answer
    // is fetched, and the whole runs again with it. call must make no change before a lookup or a listing
    // it depends on. The section must not be held by the calling thread already.
    void callWithListingsFetchedOutsideSection(const std::function<void()>& call, const QStringList& lookedUpFirst = {});

    // ---- the kernel's cache (DVFileSystemCoordinatorKernelCache.cpp) ----
    // Drops what the kernel holds of these display paths (their names and attributes; for files also their
    // cached pages), sent outside the request that changed them.
    void invalidateKernelCacheOfPaths(const QStringList& paths);

    // ---- lookup ----
    // The item at the display path. When the store does not know it, each missing folder on the way is
    // listed (from the deepest known one, each at most once within a few seconds, never a local folder,
    // never for a name the file-name guard keeps local) and the path looked up again; nullptr when the
    // server has no such item either.
    // *records (may be nullptr) as DVItemManager::itemWithDisplayPath gives them.
    std::shared_ptr<DVItem> itemWithDisplayPathListingFolders(const QString& path, DVItemRecordsSeen* records = nullptr);
    // The same item, in the calling thread's context (to be changed there); nullptr as above.
    std::shared_ptr<DVItem> itemAtPathInThisContext(const QString& path);

    // ---- create (DVFileSystemCoordinatorCreate.cpp) ----
    // Makes a folder or a file at the display path where its place and name allow it: a server folder at
    // once on the server, a new server file locally (it reaches the server at its first close), or a
    // local item. A refusal shows its reason and writes a failed transfer-log row; *error then holds
    // errorForForbiden. No error value for the silent refusals of the file steps.
    bool createDirectoryAtPath(const QString& path, const QVariantMap& attributes, std::optional<DVError>* error);
    // The created file's handle (behaviour 3, created) on its cache file; nullptr when refused.
    std::shared_ptr<DVFileHandle> createFileAtPath(const QString& path, const QVariantMap& attributes,
                                                   std::optional<DVError>* error);

    // ---- remove (DVFileSystemCoordinatorRemove.cpp) ----
    // Removes the item at the display path: a server item on the server first, then locally (its cache
    // entry, its bitmap, the item); items the server never had locally only. False without an error value
    // for what is never removed (the root, category folders, virtual entries, an item in transfer).
    bool removeItemAtPath(const QString& path, std::optional<DVError>* error);
    // The same for a folder, which must be empty: ENOTEMPTY while the store holds any child of it.
    bool removeDirectoryAtPath(const QString& path, std::optional<DVError>* error);
    // Calls off the delayed server delete of the item when it is still waiting; true when one was.
    bool cancelDelayedRemovalOf(const std::shared_ptr<DVItem>& item);

    // ---- listing ----
    // The names of the folder's children; nullopt for an unknown path or an item that is no folder.
    // *shown (may be nullptr) gets the items of those names, in the same order.
    std::optional<QStringList> listDirectoryAtPath(const QString& path, FileSystemError* error,
                                                   DVItemList* shown = nullptr);

    // Hands the contents of a local folder to a server folder: each subfolder is made on the server
    // (one that is refused is skipped with its contents) and handed over in turn, each file becomes a
    // server file in state 4 that shares the local file's cache file and is queued for upload; names the
    // guard forbids or keeps local are skipped. True when anything was added to the server folder;
    // *error holds the error of the last folder step.
    bool updateContentsOfDirectory(const std::shared_ptr<DVItem>& localFolder, const std::shared_ptr<DVItem>& syncFolder,
                                   std::optional<DVError>* error);

    // ---- open files ----
    // The open-file handle on the item's cache file (behavior 1 write-only, 2 otherwise); nullptr for an
    // unknown path or a cache file that cannot be had. A view-only server file answers a handle with
    // EACCES in *error, which the caller must close.
    std::shared_ptr<DVFileHandle> openFileAtPath1(const QString& path, quint64 behavior, FileSystemError* error);
    // Brings the missing blocks of the range of a server file into its cache file; *error on a failed download.
    // The same as missingSpanOfRead followed by fetchForRead.
    void readFileAtPath(const QString& path, DVFileHandle* handle, quint64 size, qint64 offset,
                        std::optional<DVError>* error);
    // The first step of a read: the server file at the path (in the calling thread's context) with the
    // span of the range that is missing from its cache file; nullptr when nothing is to be fetched. It is
    // serverFileOfRead (inside the section: the lookup may list folders) followed by missingSpanOfItem
    // (which needs only the item's lock and may run outside it). A handle that knows its item reads that
    // item, found by key; otherwise the item at the path.
    std::shared_ptr<DVItem> missingSpanOfRead(const QString& path, quint64 size, qint64 offset, qint64* spanStart,
                                              quint64* spanSize, const DVFileHandle* handle = nullptr);
    std::shared_ptr<DVItem> serverFileOfRead(const QString& path, const DVFileHandle* handle = nullptr);
    static std::shared_ptr<DVItem> missingSpanOfItem(const std::shared_ptr<DVItem>& item, quint64 size, qint64 offset,
                                                     qint64* spanStart, quint64* spanSize);
    // The second step, outside the section: fetches the span (with the read-ahead after it); *error on a
    // failed download.
    static void fetchForRead(const std::shared_ptr<DVItem>& item, DVFileHandle* handle, qint64 spanStart,
                             quint64 spanSize, std::optional<DVError>* error);
    // Runs the byte write (which answers its count) for a range of an open file through the block cache
    // (DVBlockCache: the server's bytes around the edit are fetched first, what it wrote is the user's).
    // -1 with *error when a needed block could not be fetched.
    qint64 writeThroughCache(const QString& path, DVFileHandle* handle, quint64 size, qint64 offset,
                             const std::function<qint64()>& write, std::optional<DVError>* error);
    // Sets the size of a file's cache file, keeping the server's bytes of what stays and the bitmap true.
    // A truncation counts as a write of the file: through a handle it is sent at that handle's close; by
    // path (no handle), at once.
    bool truncateFileAtPath(const QString& path, DVFileHandle* handle, qint64 length, FileSystemError* error);
    // Runs resize (which sets the cache file's length to length; false with errno set on a failure) for an
    // open file through the block cache, as a truncation or an extension; it counts as a write of the handle.
    bool resizeThroughCache(const QString& path, DVFileHandle* handle, qint64 length, const std::function<bool()>& resize,
                            FileSystemError* error);
    // Closes the cache file; a server file written (or created) through the handle goes to the upload
    // path. False (and logged) when a written file could not be handed over (no upload record).
    bool closeFileAtPath(const QString& path, const std::shared_ptr<DVFileHandle>& handle);
    // Marks the item and its folders as syncing and queues its upload; false for an empty cache file
    // unless evenWhenEmpty (a file the user emptied), and false when no upload record could be made.
    bool uploadFile1(const std::shared_ptr<DVItem>& item, bool evenWhenEmpty = false);
    // False when the item's rights forbid writing (bit 0x1 or 0x800).
    bool checkWriteAuth(const QString& path);
    static bool isViewOnlyAttribute(qint64 attrbute);
    // The volume's error for a failed download or store call: a POSIX error keeps its number, any other
    // becomes EIO.
    static FileSystemError volumeError(const DVError& error);

    // ---- attributes ----
    // The item's attributes: its cache path's, with the group name and, for server items, the server's
    // dates, size and read-only mark. nullopt (and no error) when no item has the path.
    std::optional<QVariantMap> attributesOfItemAtPath(const QString& path, FileSystemError* error);
    // The attributes of the names a listing of the folder just answered (listDirectoryAtPath's names and
    // items, in the same section), each what attributesOfItemAtPath of its path answers, without a walk
    // of each path: an entry is nullopt where it has none.
    QList<std::optional<QVariantMap>> attributesOfListedItems(const QString& folderPath, const QStringList& names,
                                                              const DVItemList& items);
    // Sets the item's attributes on its cache path: the size (a truncation, see truncateFileAtPath, through
    // the handle when the program gave one), the inode flags, then permissions, owner and dates. False
    // without an error when no item has the path.
    bool setAttributesOfItemAtPath(const QVariantMap& attributes, const QString& path, DVFileHandle* handle,
                                   FileSystemError* error);
    // Replaces the content of the file at path by that of the file at otherPath (which keeps its own);
    // needs the item's replace right (0x400), EACCES otherwise. A server file goes to the upload path.
    bool exchangeDataAtPath(const QString& path, const QString& otherPath, FileSystemError* error);
    // True when the name holds none of the letters of "samesting", in either case.
    static bool validateName(const QString& name);
    // The attributes of the file system that holds the cache; nullopt when they cannot be had.
    std::optional<QVariantMap> fileSystemAttribute() const;
    // The item's cache path; a null string when no item has the path.
    QString backupPathWithDisplayPath(const QString& path);
    // The same, for a change on the cache file: a file's cache file that a clean-up removed is made
    // again first, as an open makes it. A null string when there is no item or no cache file can be had.
    QString restoredBackupPathWithDisplayPath(const QString& path);

    // ---- throttled error alerts (DVFileSystemCoordinatorAlerts.cpp) ----
    // Show the standard alert (or the authentication alert with its link to the URL) built from the error,
    // from any thread, returning at once; the alerts show one after another on the main thread. A call
    // whose alert is the same (code, action name, text) as one still waiting or up shows nothing. With
    // the box, a record per error code (as decimal text; "0" for an error without code) and action name
    // also decides: while the user's tick holds, the call shows nothing.
    // The tick is read from the box when the alert closes. closed (may be empty) runs on the main thread
    // once the alert is gone, or at once there when it was suppressed.
    void showDVAlertWithShowsSuppressionButton(bool showsSuppressionButton, const QString& actionName,
                                               const DVError& error, std::function<void()> closed = {}) override;
    void showAuthenticateAlertWithShowsSuppressionButton(bool showsSuppressionButton, const QString& actionName,
                                                         const QUrl& url, const DVError& error,
                                                         std::function<void()> closed = {}) override;
    // The disk service quits through its one quit path.
    void terminate() override;
    // The sweep (every 60 s): a tick at least 300 s old is lifted.
    void resetAlertErrCodeFlag();
    // True when the record of the code and action was written at least 300 s ago.
    bool alertTimeIntervalFiveMinutesAgoWithErrcode(const QString& errorCode, const QString& actionName) const;
    // A copy of the suppression table: code text -> action name -> {"errCodeFlag", "timeInterval"}.
    QVariantMap dicErrorAlert() const;
    // The clock of the suppression table in seconds since 1970 (tests); an empty one is the system clock.
    void setAlertClock(std::function<double()> secondsSince1970);

    // ---- store refresh and file-manager windows (DVFileSystemCoordinatorRefresh.cpp,
    //      DVFileSystemCoordinatorFinderWindows.cpp); nothing in the service starts them ----
    // Makes (once) and starts the refresh timer: refreshDB every 12 s, the first after 12 s.
    void monitorDB();
    // Lists every folder of the store again that is not a local folder; results and errors are dropped.
    void refreshDB();
    // True when a file-manager window shows the folder of the item at the display path, or a folder below
    // it, and no window listed before it shows a folder of the volume two or more levels higher.
    bool checkIfNeedChangeBadge(const QString& path);
    // The same decision over a given window list of folder paths (each ending in "/").
    static bool checkIfNeedChangeBadgeInWindows(const QString& path, const QStringList& windows, const QString& mountPath);
    // The folders the file manager's windows show, each ending in "/", in the order it gives them; an
    // empty list when no file manager answers.
    QStringList currentFinderWindowFilepath() const;
    // Downloads the item's whole file into its cache file in the background: refused (false) for an item
    // in transfer (sync state 2) or without the download right (0x40; 0 counts as every right). The item
    // is in state 2 meanwhile and gets 3 when the file has arrived; a failure shows its alert and puts the
    // earlier state back. True when the transfer was started.
    bool downloadFile1(const std::shared_ptr<DVItem>& item);

    // ---- link search (DVFileSystemCoordinatorLinkSearch.cpp) ----
    // Socket server delegate: the bytes a link-search client sent, collected per connection until they
    // form a complete message; a connection's unfinished bytes go with it.
    void socketServerDidReceiveData(UnixSocketServer& server, const QByteArray& data, const QString& clientID) override;
    void socketServerClientDidDisconnect(UnixSocketServer& server, const QString& clientID) override;
    // Acts on one message: {"AppEvent"|"StatusBarSearching"|"RightService": text}.
    void handleLinkSearchMessage(const QVariantMap& message);
    // Resolves a document link ("Dorvane://" + library + folders + name), listing the levels the store
    // does not know yet, and reveals the item in the file manager; a file is also opened (when its type
    // is safe to open). An expired link shows its alert.
    void searchFile(const QString& link);
    // The category folder of a document type ("userdoc", ...); a null string for any other.
    static QString getDocTypePath(const QString& docType);
    // Reveals the full path in the file manager (org.freedesktop.FileManager1.ShowItems), from the main thread.
    void selectDVFile(const QString& fullPath);
    // Opens the full path with its default application, unless its type could run code (DocumentOpener).
    void openDVFile(const QString& fullPath);
    // True when the store's item at the full path is a folder.
    bool isDVDirectory(const QString& fullPath);

private:
    // The right to replace a file's content (given to files handed over from local folders).
    static constexpr qint64 kReplaceRight = 0x400;
    // How long a change of a cache file waits for read-aheads still writing into it.
    static constexpr int kReadAheadWaitMs = 30000;
    // How long a listing counts as fresh for the lookup of a missing name below the folder.
    static constexpr int kFreshListingMs = 5000;

    DVFileSystemCoordinator() = default;
    bool init();
    void addObservers();
    void monitorCache();
    void monitorFileLock();
    void monitorFileStatus();
    void monitorAlertErrCodeFlag();
    // The suppression record of the code and action, made when missing (alertMutex_ held).
    QVariantMap& alertRecordLocked(const QString& errorCode, const QString& actionName);
    double alertNowLocked() const;
    // Shows the built alert, throttled by the record of the code and action when it has the box.
    void showThrottledAlert(const Alert& alert, const QString& actionName, const DVError& error,
                            std::function<void()> closed);
    void registerServer();
    // Every coordinator call of the link search's socket threads goes through here, so that the calls
    // can be made one at a time with the volume's own.
    void linkSearchCall(const std::function<void()>& call);

    enum class ListedFolder { Root, Category, EntryVirtual };
    // The folder's children as one listing reads them: read sees them before the listing changes any;
    // shown gets the children whose names the listing answers, in that order.
    struct ListedChildren {
        std::function<void(const DVItemList&)> read;
        DVItemList shown;
    };
    // Dispatches the listing of the folder by its kind.
    std::optional<QStringList> listFolderItem(const std::shared_ptr<DVItem>& item, const QString& path,
                                              ListedChildren* children);
    // The root, a category or an intermediate library folder: from the library list, then swept.
    std::optional<QStringList> listEntryFamily(const std::shared_ptr<DVItem>& item, ListedFolder kind,
                                               ListedChildren* children);
    // A library or a server folder: from the server's listing of it, merged with its own sweep.
    std::optional<QStringList> listSyncFolder(const std::shared_ptr<DVItem>& item, ListedChildren* children);
    std::optional<QStringList> listDirectory(const std::shared_ptr<DVItem>& item, ListedChildren* children);
    // The names of the children, each in children->shown; a child for which isGone answers true is left out.
    static QStringList showChildren(const DVItemList& all, ListedChildren* children,
                                    const std::function<bool(const std::shared_ptr<DVItem>&)>& isGone = {});
    // The attributes of the item at path, found by a lookup that saw what records tells.
    std::optional<QVariantMap> attributesOfItem(const std::shared_ptr<DVItem>& item, const QString& path,
                                                const DVItemRecordsSeen& records, FileSystemError* error);
    bool getEntries();
    // Where a folder's listing comes from; nullopt for a folder the server does not list (a local one).
    static std::optional<PrefetchedListings::Source> listingSourceOf(const std::shared_ptr<DVItem>& item);
    // Asks the server for the listing (its reachability first); safe outside the section.
    PrefetchedListings::Answer fetchListing(const PrefetchedListings::Source& source) const;
    // The answer fetched for this call outside the section, or else the server's answer now.
    PrefetchedListings::Answer listingAnswer(const PrefetchedListings::Source& source) const;
    // The server file at the display path in the calling thread's context; nullptr for any other item.
    std::shared_ptr<DVItem> fetchServerFile(const QString& path);
    // Puts the first edit through the handle on record (an upload record not yet handed over).
    static void recordEditOf(const std::shared_ptr<DVItem>& item, DVFileHandle* handle);
    // Notes the listing of the folder asked for at askedAt; false (and nothing noted) when a listing
    // asked for later was taken already.
    bool noteFolderListed(const std::shared_ptr<DVItem>& folder,
                          std::chrono::steady_clock::time_point askedAt = std::chrono::steady_clock::now());
    bool wasFolderListed(const std::shared_ptr<DVItem>& folder) const;
    // Makes a file's missing cache file again as an open would; *item is looked up anew. False when the
    // file has no cache file even then. Folders pass as they are.
    bool restoreCacheFile(const QString& path, std::shared_ptr<DVItem>* item);
    // Removes a local file (one never uploaded) whose cache file, its only copy, is gone; true when it did.
    bool forgetLocalFileWithoutContent(const std::shared_ptr<DVItem>& item);
    // The item's times of this session (DVItemTransientState) in place of those of its cache file.
    static void showSessionTimes(const std::shared_ptr<DVItem>& item, QVariantMap* answer);
    static qint64 nowInNanoseconds();
    bool truncateClosedFileAtPath(const QString& path, qint64 length, FileSystemError* error);
    void saveContext(const std::shared_ptr<DVManagedObjectContext>& context);

    // The four steps of the creates, the refusal report and the server steps of the remove.
    bool createSyncDirectoryAtPath(const QString& path, const QVariantMap& attributes, std::optional<DVError>* error);
    bool createNoSyncDirectoryAtPath(const QString& path, const QVariantMap& attributes, std::optional<DVError>* error);
    std::shared_ptr<DVFileHandle> createSyncFileAtPath(const QString& path, const QVariantMap& attributes,
                                                       std::optional<DVError>* error);
    std::shared_ptr<DVFileHandle> createNoSyncFileAtPath(const QString& path, const QVariantMap& attributes,
                                                         std::optional<DVError>* error);
    // Presents the reason of a refused create and, once the user closed it, writes the failed row;
    // *error gets errorForForbiden.
    void refuseCreate(const QString& path, bool isDir, const DVError& reason, std::optional<DVError>* error);
    // Shows a server's refusal with the standard alert of the action; once it closed, a session-ending
    // server code quits the disk service through its one quit path.
    void showServerRefusal(const QString& actionName, const DVError& shown, qint64 serverCode,
                           const QList<qint64>& endingCodes);
    // Removes a server item whatever its upload: the upload running for it is cancelled, what the server
    // holds of it (a document its first upload made included) is deleted there, then it goes here with its
    // records. False with *error when the server refused.
    bool removeServerItem(const std::shared_ptr<DVItem>& item, std::optional<DVError>* error);
    bool removeSyncItem(const std::shared_ptr<DVItem>& item, std::optional<DVError>* error);
    bool removeNoSyncItem(const std::shared_ptr<DVItem>& item, std::optional<DVError>* error);
    // The delayed server delete of a local item that carries the server-file flag; afterwards the item
    // leaves the store with its cache file and bitmap.
    void removeSyncFile(const DVObjectID& itemID);
    // Deletes the item's cache entry and bitmap, then the item; false when the cache entry stayed.
    bool removeItemLocally(const std::shared_ptr<DVItem>& item);

    std::recursive_mutex operationSection_;
    DVItemManager* itemManager_ = nullptr;
    std::shared_ptr<DVBackupManager> backupManager_;
    std::unique_ptr<Dispatch::RepeatingTimer> timer_;         // cache expiry
    std::unique_ptr<Dispatch::RepeatingTimer> fileLocktimer_; // lock refresh
    std::unique_ptr<Dispatch::RepeatingTimer> alertTimer_;    // alert-suppression sweep
    std::unique_ptr<Dispatch::RepeatingTimer> refreshTimer_;  // store refresh, never started by the service
    std::unique_ptr<UnixSocketServer> server_;
    // The delayed server deletes, keyed by the item's object id and "removeSyncFile".
    std::unique_ptr<DelayedActions> delayedActions_ = std::make_unique<DelayedActions>();

    mutable std::mutex mutex_; // guards the fields below
    std::optional<QStringList> fileLockArray_; // document ids this client has locked on the server
    QHash<QString, QString> unlocksDue_; // document id -> display path: unlocks the server did not answer
    std::optional<PendingUnlocks> pendingUnlocks_; // unlocksDue_ on disk, for the next start
    QHash<QString, LinkSearchBuffer> dataSocket_; // link-search bytes per connection
    QHash<qint64, std::chrono::steady_clock::time_point> listedFolders_; // folder keys: when the last listing taken was asked for

    // The suppression table is reached from the callers' threads, the main thread and the sweep; its lock
    // is never held while an alert is up or while the presenter is called.
    mutable std::mutex alertMutex_;
    QMap<QString, QMap<QString, QVariantMap>> dicErrorAlert_; // code text -> action name -> record
    QSet<QString> alertsUp_; // the alerts waiting or up: code, action name and text
    std::function<double()> alertClock_;

    // ---- rename and move (DVFileSystemCoordinatorMove*.cpp, DVFileSystemCoordinatorRename.cpp) ----
public:
    // Gives the item at the source path the destination path. A file put over an existing server file
    // hands its content to that file (which keeps its identity and is queued for upload); within one
    // folder the item is renamed; between folders a server item moves on the server, a local item is
    // re-parented or becomes a server item, and a move between folders under a new last name is renamed
    // after it. False when nothing moved (with *error, or without for the silent refusals); a refusal
    // the user must hear of shows its alert. Both paths and their folders are dropped from the kernel's
    // cache afterwards.
    bool moveItemAtPath(const QString& source, const QString& destination, std::optional<DVError>* error);
    // Renames the item at the display path in its folder: a server item on the server first (whose name
    // may come back changed when it was taken), an item the server never had and a local item here only.
    // A server refusal shows its alert, writes a failed row and answers errorForForbiden.
    bool renameItemAtPath(const QString& path, const QString& newName, std::optional<DVError>* error);
    // The confirmation of a move of a folder that holds files locked by others: 1000 for "确定", 1001
    // for "取消". The calling (volume) thread waits while the main thread shows it.
    int showDirLockedMoveAlertWithItem(const std::shared_ptr<DVItem>& folder);
    // At quit, before the volume is waited for: a confirmation that is still up, and any asked for from
    // now on, is answered "取消", so the volume's thread can finish its request.
    void answerConfirmationsForQuit();

private:
    bool renameSyncItem(const std::shared_ptr<DVItem>& item, const QString& newName, std::optional<DVError>* error);
    bool renameNoSyncItem(const std::shared_ptr<DVItem>& item, const QString& newName, std::optional<DVError>* error);
    // The alert, the failed row and the session-ending check of a refused rename.
    void refuseRename(const std::shared_ptr<DVItem>& item, const QString& path, const QString& newName,
                      const DVError& serverError);
    // A file renamed over an existing server file: the destination takes the source's content.
    bool takeOverItemAtPath(const std::shared_ptr<DVItem>& destination, const QString& source,
                            const QString& destinationPath, std::optional<DVError>* error);
    // Removes what a rename replaces at the destination; a folder must be empty (ENOTEMPTY otherwise).
    bool removeReplacedItemAtPath(const QString& path, std::optional<DVError>* error);
    bool moveToOtherFolder(const QString& source, const QString& destination, std::optional<DVError>* error);
    bool moveSyncItem(const std::shared_ptr<DVItem>& item, const std::shared_ptr<DVItem>& parent,
                      std::optional<DVError>* error);
    bool moveNoSyncItemToParentSyncItem(const std::shared_ptr<DVItem>& item, const std::shared_ptr<DVItem>& parent,
                                        const std::shared_ptr<DVItem>& destination, std::optional<DVError>* error);
    bool moveNoSyncItemToParentNoSyncItem(const std::shared_ptr<DVItem>& item, const std::shared_ptr<DVItem>& parent,
                                          std::optional<DVError>* error);
    // Built as the other moves are; nothing moves a server item into a local folder.
    bool moveSyncItemToParentNoSyncItem(const std::shared_ptr<DVItem>& item, const std::shared_ptr<DVItem>& parent,
                                        std::optional<DVError>* error);
    // Shows a refused server step of a move (presented, not throttled) and writes its failed row.
    void presentMoveFailure(const QString& parentPath, const QString& name, bool isDir, const DVError& shown);
    // Takes the item out of its folder into the new one and saves; the save's error, if any.
    std::optional<DVError> reparent(const std::shared_ptr<DVItem>& item, const std::shared_ptr<DVItem>& parent,
                                    bool uploadRan = false);
    // Saves the thread's context (when it has changes) and the store; the first error, if any.
    std::optional<DVError> saveMoveChanges(const std::shared_ptr<DVManagedObjectContext>& context);
    // The item's upload record follows its name and folder, whatever its status, so its upload makes the
    // document there (DVFileSystemCoordinatorInUpload.cpp). For a file the server has not met yet, an
    // upload begun under the old name or folder begins again under the new one, and a failed one is
    // tried again; the caller saves.
    // uploadRan: an upload of the record ran when the change began (whileUploadsHeld tells).
    void followInUploadRecord(const std::shared_ptr<DVItem>& item, bool uploadRan = false);
    // Replaces the record of a file the server has not met yet by a new one, waiting; the caller holds the
    // uploads off.
    void beginUploadAgain(const std::shared_ptr<DVItem>& item);
    // After a saved rename or move: an upload that started meanwhile begins again, and the check is queued.
    void uploadWhereItIsNow(const std::shared_ptr<DVItem>& item);
    // Runs change, while no upload step runs when an upload runs for the item (or below the folder; with
    // stopIt it is cancelled first), the item read again first. uploadRan: one ran.
    void whileUploadsHeld(const std::shared_ptr<DVItem>& item, bool stopIt, const std::function<void(bool uploadRan)>& change);
    // A new server file named name in the server folder that takes over the local file's cache file (state
    // 4, never uploaded); the local file leaves its folder. Not saved; nullptr when none could be made.
    std::shared_ptr<DVItem> serverFileForLocalFile(const std::shared_ptr<DVItem>& local, const std::shared_ptr<DVItem>& folder,
                                                   const QString& name);
    // A server folder named name made on the server in the folder for the local folder, with the local
    // folder's contents handed over; the local folder leaves the tree once all went, and the store is
    // saved. nullptr with *refused when the server made none; *carried holds a hand-over step's error.
    std::shared_ptr<DVItem> serverFolderForLocalFolder(const std::shared_ptr<DVItem>& local, const std::shared_ptr<DVItem>& folder,
                                                       const QString& name, std::optional<DVError>* refused,
                                                       std::optional<DVError>* carried);

    std::mutex confirmationMutex_;
    std::condition_variable confirmationAnswered_;
    bool confirmationsCancelled_ = false;
    // ---- auto-lock of documents held open by an office program (DVFileSystemCoordinatorLock.cpp) ----
    // When an office program makes its owner file beside a document (OwnerFileNames), the document is
    // locked on the server for this user, shows the badge "locked" and its lock is refreshed every 120 s;
    // when the owner file goes, the lock is released once the document's upload is done and no office
    // program holds it open. Locks still held when the service ends are left to expire on the server.
public:
    // The kinds of volume event.
    static constexpr int kVolumeEventCreated = 256;
    static constexpr int kVolumeEventRemoved = 512;
    // The names of the office programs whose open handles count (the process names of /proc).
    static const QStringList& officeProgramNames();
    // The volume's own events, raised by create and remove: a file made or removed under an owner-file
    // name posts the owner-created or owner-removed work for it to the lock work and returns at once.
    // Any other name, or any other kind, is ignored.
    void processEvent(const QString& displayPath, int kind);
    // The open-handle bookkeeping: the volume's open or create made the handle for the process (0 when
    // it is not known), and its last close.
    void noteOpenedHandle(const std::shared_ptr<DVFileHandle>& handle, qint64 processID);
    void noteReleasedHandle(const DVFileHandle* handle);
    // The display path of the owner file's document: one of the folder's names (as the volume lists
    // them) that the owner-file rules allow, whose item is held open by an office program or already
    // locked (kind 256), or already locked (kind 512). A null string when none is.
    QString getRealPath(const QString& ownerPath, int kind);
    // True when an office program holds a handle open on the document.
    bool fileOpened(const QString& displayPath);
    // Locks the document on the server once it may be locked (it has the change right 0x400 and is held
    // open or already locked), waiting meanwhile for a new document's first upload. True when granted.
    bool lockFile(const QString& displayPath);
    // Releases this client's lock once the document is neither uploading nor held open, unless the owner
    // file at ownerPath (when given) is there again meanwhile. True when the server confirmed it. An
    // unlock the server did not answer is sent again at each refresh until it does.
    bool unlockFile(const QString& displayPath, const QString& ownerPath = {});
    // Sends the unlocks still due again, then the rest of the lock list to keep those locks alive;
    // nothing when both are empty.
    void refreshLockFile();
    // The document ids this client holds locks on, in the order locked.
    QStringList fileLockArray() const;
    // Tells the user that the document is locked by the named user and opens read-only; the answer's
    // button index. Waits for the answer (not from the main thread's own work).
    int showLockFileTip(const QString& lockerName);

private:
    // How long the waits of lockFile and unlockFile pause between their checks.
    static constexpr std::chrono::milliseconds kLockWaitPause{250};
    // How long a new owner file waits for an office program to open its document.
    static constexpr std::chrono::seconds kOwnerFileOpenWait{30};
    enum class LockWait { Proceed, Wait, GiveUp };
    // Reads the document's item afresh on every pass, pausing between passes while step answers Wait;
    // the item once it answers Proceed. nullptr when it gives up, the item has gone or the service ends.
    std::shared_ptr<DVItem> waitForDocument(const QString& displayPath, const std::function<LockWait(const DVItem&)>& step);
    bool lockListHolds(const QString& identifier) const;
    void addToLockList(const QString& identifier);
    // Writes unlocksDue_ to disk; mutex_ held.
    void saveUnlocksDueLocked();
    void removeFromLockList(const QString& identifier);
    // The work of one owner-file event, on the lock work's thread.
    void ownerFileChanged(const QString& ownerPath, int kind);
    // The display paths of the documents the owner file may stand for, from a listing of its folder.
    QStringList candidateDocumentsOf(const QString& ownerPath);
    // The first candidate that is locked here or (kind 256) held open by an office program; a null
    // string when none is.
    QString documentOfOwnerFile(const QStringList& candidates, int kind);
    // The same for a new owner file, waiting while the owner file stays until its document is open.
    QString documentOpenedBesideOwnerFile(const QString& ownerPath);
    bool ownerFileExists(const QString& ownerPath) const;
    // Sends the unlock; the lock ends here once the server answered, else it stays due.
    bool sendUnlock(const QString& identifier, const QString& displayPath);
    // A lock or unlock that failed: logged; a code that ends the session quits the service through its
    // one quit path.
    void lockRequestFailed(const QString& format, const QString& displayPath, const DVError& error);

    std::unique_ptr<LockWorkExecutor> lockWork_ = std::make_unique<LockWorkExecutor>();
    OpenFileOwners openFileOwners_;
};
