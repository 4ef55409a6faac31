#pragma once
// The item store of the disk service: one per process (managerWithName), holding the signed-in account's
// item tree and records in the SQLite store "<COREDATA>/<account identifier>.sqlite".
//
// Every thread works in a context of its own (submanagedObjectContext): a unit of work whose pending
// changes only that thread sees until it saves. The save idiom of the callers is: change objects of the
// own context, then saveChanges(), which commits the calling thread's context (and asks the main thread
// to commit its own, without waiting). Objects cross threads only by their objectID().
//
// The tree operations (root, categories, lookups, merges of server listings) and the records of the
// transfer log and the direct uploads are operations of this class too; each works in the calling
// thread's context. The merges and the category creation run one at a time, so two threads that list the
// same folder never make the same child twice.
#include "session/DVError.h"
#include "store/DVFetchRequest.h"
#include "store/DVManagedObjectContext.h"
#include "store/DVSyncItemParser.h"
#include "store/FileSystem/DVCategory.h"
#include "store/FileSystem/DVDirectUpload.h"
#include "store/FileSystem/DVDirectory.h"
#include "store/FileSystem/DVFile.h"
#include "store/FileSystem/DVFileCache.h"
#include "store/FileSystem/DVFileUpload.h"
#include "store/FileSystem/DVItem.h"
#include "store/FileSystem/DVLog.h"
#include "store/FileSystem/DVRoot.h"

#include <QHash>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class DVPersistentStore;

class DVItemManager {
public:
    // The process-wide store, made once with the name of the first call (the account identifier); a later
    // name is ignored. nullptr for the rest of the process when it could not be made.
    static DVItemManager* managerWithName(const QString& name);
    // The process-wide store when managerWithName has made it; nullptr before (or when it failed). Unlike
    // managerWithName, never makes one: for code that runs late or early and must not fix the store's name.
    static DVItemManager* existingManager();

    // Opens (or makes) the store of the account and sets up its root. isReady() tells whether that worked;
    // a store that is not ready answers no contexts and finds nothing.
    explicit DVItemManager(const QString& name, int busyTimeoutMs = 10000);
    ~DVItemManager();
    DVItemManager(const DVItemManager&) = delete;
    DVItemManager& operator=(const DVItemManager&) = delete;

    bool isReady() const { return ready_; }
    // The store file's path: "<COREDATA>/<name>.sqlite".
    static QString storePathWithName(const QString& name);
    // The error the user is to be shown when the store could not be opened ("Failed to initialize the
    // application's saved data"); empty when it opened.
    std::optional<DVError> storeOpenError() const { return storeOpenError_; }

    // ---- stack, contexts and saving ----
    std::shared_ptr<DVPersistentStore> persistentStoreCoordinator() const { return store_; }
    // The calling thread's context: on the main thread the main context, on any other thread one made on
    // its first call and released when the thread ends. nullptr while the store is not open.
    std::shared_ptr<DVManagedObjectContext> submanagedObjectContext();
    // The main thread's context.
    std::shared_ptr<DVManagedObjectContext> managedObjectContext();
    static bool removeSQLiteFilesAtStoreURL(const QString& storePath, DVError* error);
    // Commits the calling thread's context and asks the main thread to commit its own. False, with the
    // error, when the calling thread's commit failed (a failure of the main thread's is only logged).
    bool saveChanges(DVError* error = nullptr);
    // Deletes the object (a folder with its subtree, its cache and upload records) in the calling thread's
    // context and saves. nullptr is ignored. False when the save failed.
    bool removeItem(const std::shared_ptr<DVManagedObject>& object);
    // A new cache record in the context; the caller saves.
    std::shared_ptr<DVFileCache> creatCacheItemContext(const std::shared_ptr<DVManagedObjectContext>& context);
    // File type -> image name, from the resource "fileTypeImg.plist" (empty when it is missing).
    const QVariantMap& fileTypeImage() const { return fileTypeImage_; }
    // The account's root in the calling thread's context.
    std::shared_ptr<DVRoot> rootItem();
    void setRootItem(const std::shared_ptr<DVRoot>& root);

    // ---- the item tree ----
    bool setupRootWithAccounID(const QString& accountID);
    // The item at the display path, in the calling thread's context; each component ignores letter case.
    // *records (may be nullptr) learns what the lookup saw of the item's upload and cache records.
    std::shared_ptr<DVItem> itemWithDisplayPath(const QString& displayPath, DVItemRecordsSeen* records = nullptr);
    // The one item of exactly DVItem with the cache path; else the one such DVFile; else the one such
    // DVCategory. nullptr when none is unique.
    std::shared_ptr<DVItem> itemWithBackupPath(const QString& backupPath,
                                               const std::shared_ptr<DVManagedObjectContext>& context);
    // The same in the calling thread's context, for DVItem and DVFile.
    std::shared_ptr<DVItem> itemWithBackupPath(const QString& backupPath);
    // The first top-level library (exactly DVItem, its parent a category folder) with exactly the name.
    std::shared_ptr<DVItem> itemWithName(const QString& name);
    // A fetch in the given context (the request names the entity, whether subentities count, and the
    // predicate); an empty list and false in *ok when the store failed.
    QList<std::shared_ptr<DVManagedObject>> itemsWithEntityName(const DVFetchRequest& request,
                                                                const std::shared_ptr<DVManagedObjectContext>& context,
                                                                bool* ok = nullptr);
    // Every item (of any class) that is a folder.
    DVItemList fetchAllDirWithContext(const std::shared_ptr<DVManagedObjectContext>& context);
    // 0 none (no item, root, category, file), 2 intermediate library folder, 3 server library or folder,
    // 4 local folder.
    quint64 typeOfDirectoryDispalyPath(const QString& displayPath);
    // A local folder or file below the folder of the path's parent, in the calling thread's context; not
    // saved. nullptr when the parent is no folder.
    std::shared_ptr<DVDirectory> createDirectoryWithDisplayPath(const QString& displayPath);
    std::shared_ptr<DVFile> createFileWithDisplayPath(const QString& displayPath);
    // A new server item from the descriptor, in no folder and not saved.
    std::shared_ptr<DVItem> newSyncItemWithDescriptor1(const QVariantMap& descriptor,
                                                       const std::shared_ptr<DVManagedObjectContext>& context);
    std::shared_ptr<DVManagedObject> insertNewItemWithDisplayName(const QString& name, const QString& entityName,
                                                                  const std::shared_ptr<DVManagedObjectContext>& context);
    std::shared_ptr<DVManagedObject> insertNewItemWithDisplayName1(const QString& name, const QString& entityName,
                                                                   const QString& type,
                                                                   const std::shared_ptr<DVManagedObjectContext>& context);
    // The category folder of the document type 1 to 5, made (and saved) when missing; marked as listed.
    std::shared_ptr<DVCategory> categoryWithType(quint64 docType);
    std::shared_ptr<DVDirectory> renderLocalizedDirectoryWithDocType(quint64 docType);

    // The library-list merge. No listing (a failed request, or a reply that could not be read) changes
    // nothing and answers false; the caller then does not sweep either. A library of an unknown document
    // type or with a name that cannot be an item name is skipped.
    bool updateCategoryWithEntryDescriptors(const std::optional<DVDescriptorList>& descriptors);
    // The folder merge with its sweep. No listing changes nothing and answers false.
    // uploadsEndingBefore: uploadsEnding() when the listing was asked for. A file whose upload has ended
    // since may have a revision (or, new, a place) the listing does not show yet: its revision is kept and
    // it is not swept. The rest of the listing is taken as it comes.
    // children (may be nullptr) takes the folder's children: read sees them as the merge read them, before
    // it changed any; once the merge is saved, after holds those left (new ones included), by key.
    struct MergedChildren {
        std::function<void(const DVItemList&)> read;
        DVItemList after;
        bool merged = false; // the merge read and merged the children
    };
    bool updateSyncItem1(const std::shared_ptr<DVItem>& folder, const std::optional<DVDescriptorList>& descriptors,
                         std::optional<quint64> uploadsEndingBefore = std::nullopt, MergedChildren* children = nullptr);
    // Counts the ends of uploads (noted before the call that makes the server's new revision and again
    // once it is stored), each with the item it uploads (its key; 0 for none), so a listing asked for
    // before one can be told apart for that item.
    void noteUploadEnding(qint64 itemKey);
    quint64 uploadsEnding() const { return uploadsEnding_.load(); }
    // Whether an upload of the item has ended since uploadsEnding() answered mark.
    bool uploadEndedSince(qint64 itemKey, quint64 mark) const;

    // ---- folder states (DVItemManagerFolderStates.cpp) ----
    // A folder is in transfer (sync state 2) while an upload record below it waits, runs or is paused, and
    // a local copy (3) once none is left; one rule for every way an upload or an item ends. Settles the
    // folder and each folder above it up to the category folder (the root is left alone), in the folder's
    // context, pushing the badge of each folder that changed; saves that context first and afterwards.
    // uploadEnded: an upload below has just ended with the server holding the file: every folder with
    // nothing left pending is a local copy then, whatever its state was (one known only from the server
    // too).
    void settleFolderStatesFrom(const std::shared_ptr<DVItem>& folder, bool uploadEnded = false);
    // The same for every folder in transfer (at start: a run that ended anyhow may have left folders at 2).
    void settleEveryFolderInTransfer();

    // ---- transfer-log and direct-upload records (each saved before it returns; false when that failed) ----
    bool createDVLogBy(const std::shared_ptr<DVItem>& item, quint64 oprationType, const QString& path, bool isDir);
    bool createSuccessDVLog(const QString& path);
    bool createFailedDVLog(const QString& path, quint64 oprationType, const QString& fileName, bool isDir,
                           const std::optional<DVError>& errorInfo);
    std::shared_ptr<DVDirectUpload> createDVDirectUpload(const QString& path, const QString& parentDocID);
    bool createDVDirectDirectory(const QString& path, const QString& parentDocID);
    bool removeDVLogItem(const std::shared_ptr<DVLog>& log);
    // The uploads of volume files that may be waiting (the model's "FETCH_WAITUPLOADFILE"): every record in
    // status 0, in the order they were queued, at most `limit` of them (0: all); edits not yet handed off
    // (UnsentContent::isPendingEdit) are left out.
    QList<std::shared_ptr<DVFileUpload>> fetchWaitUploadFiles(const std::shared_ptr<DVManagedObjectContext>& context,
                                                              int limit);

private:
    struct ContextTable;

    // The cache folder or file of a server item entering the tree, from the account's cache folders.
    void renderCachePath(const std::shared_ptr<DVItem>& item, const QString& key, bool directory);
    // Saves the calling thread's context and then saveChanges(); logs a failure.
    bool saveContextAndChanges(const std::shared_ptr<DVManagedObjectContext>& context);
    // One descriptor of the library-list merge.
    void mergeEntryDescriptor(const QVariantMap& descriptor, const std::shared_ptr<DVManagedObjectContext>& context);
    // A listed file's revision or lock changed: its state and badges (the common step of both merges).
    void mergeListedItem(const std::shared_ptr<DVItem>& item, const QVariantMap& descriptor, bool revisionChanged);
    void recordRevisionOfUnsentFile(const std::shared_ptr<DVItem>& item, const QVariantMap& descriptor);

    QString name_;
    std::shared_ptr<DVPersistentStore> store_;
    std::optional<DVError> storeOpenError_;
    bool ready_ = false;
    QVariantMap fileTypeImage_;
    std::shared_ptr<ContextTable> contexts_;
    std::mutex mainContextMutex_;
    std::shared_ptr<DVManagedObjectContext> mainContext_;
    // True while a save of the main context is queued on the main thread: one queued save covers every
    // background save before it starts, so the main thread is not woken once per background save.
    std::shared_ptr<std::atomic<bool>> mainSaveQueued_ = std::make_shared<std::atomic<bool>>(false);
    std::mutex rootMutex_;
    DVObjectID rootID_;
    // One merge (or category creation) at a time.
    std::recursive_mutex treeMutex_;
    std::atomic<quint64> uploadsEnding_{0};
    // The count at each item's last upload end; entries far behind the count are dropped.
    mutable std::mutex uploadEndsMutex_;
    QHash<qint64, quint64> uploadEnds_;
};
