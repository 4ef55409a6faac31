// The clean-ups of DVBackupFolder that consult the item store: the expiry sweep and the quit clean-up.
// Each entry is looked up by its cache path in the calling thread's context; every change is saved before
// the next entry, so a failure on one entry never stops the others.
#include "cache/DVBackupFolder.h"

#include "cache/CacheFiles.h"
#include "cache/DVBlockBitmap.h"
#include "cache/DVItemLocks.h"
#include "platform/Log.h"
#include "store/DVItemManager.h"
#include "store/UnsentContent.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString finderMetadataName = QStringLiteral(".DS_Store");

QStringList entryNames(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Deletes the item's cache record with its bitmap file; the record's deletion is saved by the caller.
void deleteCacheRecord(const std::shared_ptr<DVItem>& item, const std::shared_ptr<DVManagedObjectContext>& context)
{
    if (const std::shared_ptr<DVFileCache> cache = item->dvFileCache()) {
        if (!cache->bitmap().isEmpty())
            DVBlockBitmap::remove(cache->bitmap());
        context->deleteObject(cache);
    }
}

bool isTransferring(const std::shared_ptr<DVItem>& item)
{
    return item->syncState() == 2 || item->syncState() == 4;
}

} // namespace

QList<std::shared_ptr<DVItem>> DVBackupFolder::itemsWithBackupPath(const QString& path, bool* ok) const
{
    DVItemManager* store = itemStore();
    const std::shared_ptr<DVManagedObjectContext> context = store ? store->submanagedObjectContext() : nullptr;
    if (!context) {
        *ok = false;
        return {};
    }
    return context->fetch<DVItem>(
        DVFetchRequest(QStringLiteral("DVItem")).where(QStringLiteral("backupPath"), path).setFetchLimit(2), ok);
}

bool DVBackupFolder::mayTrimEntry(const QString& path) const
{
    bool ok = true;
    const auto items = itemsWithBackupPath(path, &ok);
    if (!ok)
        return false;
    return std::none_of(items.begin(), items.end(), [](const auto& item) { return UnsentContent::holdsUnsentContent(item); });
}

void DVBackupFolder::clearExpiredCache()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    DVItemManager* store = itemStore();
    for (const QString& name : entryNames(path_)) {
        if (name == finderMetadataName)
            continue;
        const QString entry = path_ + QLatin1Char('/') + name;
        if (!CacheFiles::isRegularFile(entry))
            continue; // folders are never removed by the sweep
        if (!hasExpired(QFileInfo(entry).birthTime(), getFileAccessLastDateOfFile(entry),
                        getFileChangeLastDateOfFile(entry), now, cacheExpireDuration_))
            continue;
        bool ok = true;
        const auto items = itemsWithBackupPath(entry, &ok);
        if (!ok) {
            // Without the store nobody can tell whether the file holds unsent content: it stays.
            Log::write(QStringLiteral("WARRING: the item store cannot be asked; %1 stays").arg(entry));
            continue;
        }
        if (items.isEmpty()) {
            CacheFiles::removeFile(entry);
            continue;
        }
        if (items.size() > 1) {
            Log::write(QStringLiteral("WARRING: several items share the cache path %1; it stays").arg(entry));
            continue;
        }
        const std::shared_ptr<DVItem>& item = items.first();
        // Asked afresh under the item's lock: an edit or an upload record may have come from another thread.
        DVItemLockGuard guard(item->objectID().key());
        if (UnsentContent::holdsUnsentContentNow(store, item->objectID()))
            continue;
        const std::shared_ptr<DVManagedObjectContext> context = item->managedObjectContext();
        Log::write(QStringLiteral("remove cache path:%1").arg(entry));
        CacheFiles::removeFile(entry);
        deleteCacheRecord(item, context);
        if (item->itemType() == 2)
            item->setSyncState(1);
        if (context->hasChanges())
            store->saveChanges();
    }
}

bool DVBackupFolder::dirContainsUsedFile(QStringList& usedFolders, const std::shared_ptr<DVItem>& folder) const
{
    if (!folder)
        return false;
    for (const std::shared_ptr<DVItem>& child : folder->child()) {
        if (child->bFileOpenedBySelf() && !isTransferring(child)) {
            usedFolders << folder->displayPath();
            return true;
        }
    }
    return false;
}

void DVBackupFolder::clearNotSyncAndNotLockedFileCache()
{
    DVItemManager* store = itemStore();
    QStringList usedFolders;
    for (const QString& name : entryNames(path_)) {
        if (name == finderMetadataName)
            continue;
        const QString entry = path_ + QLatin1Char('/') + name;
        bool ok = true;
        const auto items = itemsWithBackupPath(entry, &ok);
        if (!ok) {
            Log::write(QStringLiteral("WARRING: the item store cannot be asked; %1 stays").arg(entry));
            continue;
        }
        if (items.size() > 1) {
            Log::write(QStringLiteral("WARRING: several items share the cache path %1; it stays").arg(entry));
            continue;
        }
        const std::shared_ptr<DVItem> item = items.value(0);
        if (CacheFiles::isRegularFile(entry)) {
            if (!item) {
                CacheFiles::removeFile(entry);
                continue;
            }
            // A local file (a name kept off the server) has no other copy than its cache file.
            if (item->isKindOfEntity(QStringLiteral("DVFile")))
                continue;
            DVItemLockGuard guard(item->objectID().key());
            if (UnsentContent::holdsUnsentContentNow(store, item->objectID()) || item->bFileOpenedBySelf())
                continue;
            const std::shared_ptr<DVManagedObjectContext> context = item->managedObjectContext();
            CacheFiles::removeFile(entry);
            if (item->dvFileCache()) {
                deleteCacheRecord(item, context);
                context->deleteObject(item);
            }
            if (context->hasChanges())
                store->saveChanges();
            continue;
        }
        // A folder (or a name that no longer is a file): cache folders stay; their state follows what is
        // still open inside.
        if (item && item->syncState() == 3) {
            if (!dirContainsUsedFile(usedFolders, item))
                item->setSyncState(1);
            if (item->managedObjectContext()->hasChanges())
                store->saveChanges();
        }
    }
    if (usedFolders.isEmpty() || !store)
        return;
    for (const QString& folder : std::as_const(usedFolders)) {
        for (const QString& prefix : arrDisplayPath(folder)) {
            if (const std::shared_ptr<DVItem> above = store->itemWithDisplayPath(prefix))
                above->setSyncState(3);
        }
    }
    if (const auto context = store->submanagedObjectContext(); context && context->hasChanges())
        store->saveChanges();
}
