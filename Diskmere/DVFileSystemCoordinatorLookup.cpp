// Finding the item of a display path. Programs ask for deep paths directly (a terminal, a recent-files
// list, a link), often before any of the folders on the way was listed. When the store does not know the
// path, the folders from the deepest known one down are listed as a listing of each would do (the same
// server check, calls, merge and state change), and the path is looked up again after each level.
#include "Diskmere/DVFileSystemCoordinator.h"

#include "session/DVFileSystemGuard.h"
#include "store/DVItemManager.h"

namespace {

// How many listings one call may wait for outside the section (one per missing level of its paths);
// past that it lists in the section, as a path deeper than any real one costs nothing more there.
constexpr int kMostListingsFetchedOutside = 64;

// Folders whose children the server lists: the root, the category folders, libraries, intermediate
// library folders and server folders. A folder made locally has no server listing.
bool hasServerListing(const std::shared_ptr<DVItem>& folder)
{
    const QString entity = folder->entityName();
    if (entity == QLatin1String("DVRoot") || entity == QLatin1String("DVCategory"))
        return true;
    if (entity != QLatin1String("DVItem"))
        return false;
    const QString flag = folder->flag();
    return flag == DVItemFlagSyncEntry || flag == DVItemFlagSyncEntryVirtual || flag == DVItemFlagSyncDirectory;
}

} // namespace

bool DVFileSystemCoordinator::noteFolderListed(const std::shared_ptr<DVItem>& folder, std::chrono::steady_clock::time_point askedAt)
{
    std::lock_guard lock(mutex_);
    auto listed = listedFolders_.find(folder->objectID().key());
    if (listed == listedFolders_.end()) {
        listedFolders_.insert(folder->objectID().key(), askedAt);
        return true;
    }
    if (*listed > askedAt)
        return false;
    *listed = askedAt;
    return true;
}

bool DVFileSystemCoordinator::wasFolderListed(const std::shared_ptr<DVItem>& folder) const
{
    std::lock_guard lock(mutex_);
    const auto listed = listedFolders_.constFind(folder->objectID().key());
    return listed != listedFolders_.cend()
           && std::chrono::steady_clock::now() - *listed < std::chrono::milliseconds(kFreshListingMs);
}

std::shared_ptr<DVItem> DVFileSystemCoordinator::itemWithDisplayPathListingFolders(const QString& path, DVItemRecordsSeen* records)
{
    const std::lock_guard inSection(operationSection_);
    if (!itemManager_)
        return nullptr;
    if (std::shared_ptr<DVItem> item = itemManager_->itemWithDisplayPath(path, records))
        return item;
    // What the first look saw does not hold for an item found after listings.
    if (records)
        *records = DVItemRecordsSeen();
    const std::optional<QStringList> names = DVItem::namesBelow(QStringLiteral("/"), path);
    if (!names || names->isEmpty())
        return nullptr;
    QString known = QStringLiteral("/");
    std::shared_ptr<DVItem> folder = itemManager_->itemWithDisplayPath(known);
    for (const QString& name : *names) {
        if (!folder)
            return nullptr;
        const QString next = known == QLatin1String("/") ? known + name : known + QLatin1Char('/') + name;
        std::shared_ptr<DVItem> item = itemManager_->itemWithDisplayPath(next);
        if (!item) {
            // Only a folder the server lists, and not listed in the last moments, is asked: a program
            // probing for many missing names costs one listing, and a document the server added later is
            // still found. Names the guard keeps local never reach the server.
            if (!hasServerListing(folder) || wasFolderListed(folder)
                || DVFileSystemGuard::defaultGuard().analyseNameType(name) != DVFileNameTypeNormal)
                return nullptr;
            listDirectoryAtPath(known, nullptr);
            item = itemManager_->itemWithDisplayPath(next);
        }
        known = next;
        folder = item;
    }
    return folder;
}

std::shared_ptr<DVItem> DVFileSystemCoordinator::itemAtPathInThisContext(const QString& path)
{
    const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext();
    const std::shared_ptr<DVItem> found = context ? itemWithDisplayPathListingFolders(path) : nullptr;
    return found ? context->objectWithIDAs<DVItem>(found->objectID()) : nullptr;
}

void DVFileSystemCoordinator::callWithListingsFetchedOutsideSection(const std::function<void()>& call,
                                                                     const QStringList& lookedUpFirst)
{
    if (PrefetchedListings::current()) {
        // A call within such a call (the section is held meanwhile): it lists where it stands.
        const PrefetchedListings::Installed none(nullptr);
        const std::lock_guard inSection(operationSection_);
        call();
        return;
    }
    PrefetchedListings listings;
    const PrefetchedListings::Installed installed(&listings);
    for (int fetched = 0;; ++fetched) {
        std::optional<PrefetchedListings::Source> wanted;
        {
            const std::lock_guard inSection(operationSection_);
            listings.setDeferring(fetched < kMostListingsFetchedOutside);
            for (const QString& path : lookedUpFirst) {
                if (!listings.wantsAny())
                    itemWithDisplayPathListingFolders(path);
            }
            if (!listings.wantsAny())
                call();
            wanted = listings.takeWanted();
            if (!wanted)
                return;
        }
        listings.add(*wanted, fetchListing(*wanted));
    }
}
