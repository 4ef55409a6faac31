// Listing of the volume's folders: the root, the category folders and the intermediate library folders
// from the library list; libraries and server folders from the server's listing of the folder; folders
// made locally from the tree alone. Every listing of a server-backed folder asks the server again.
#include "Diskmere/DVFileSystemCoordinator.h"
#include "Diskmere/PrefetchedListings.h"
#include "Diskmere/ServiceController.h"

#include "platform/KernelCacheInvalidation.h"
#include "platform/Log.h"
#include "session/DVNetworking.h"
#include "store/DVItemManager.h"
#include "store/DVSyncItemParser.h"
#include "store/PathComponents.h"

namespace {

// How long a listing waits for its kernel-cache notices to go out.
constexpr int kListingNoticesWaitMs = 200;

// What the kernel may hold of a folder's children: by item, the path and what its attributes show.
struct ChildShown {
    QString displayPath;
    QString name;
    qint64 size = 0;
    qint64 modifiedTime = 0;
    qint64 clientTime = 0;
    QString rev;
};

// The children as the folder at folderPath shows them.
QHash<qint64, ChildShown> childrenShown(const QString& folderPath, const DVItemList& children)
{
    // Every child's path is the folder's path and its name: the folder's path is walked once, not once
    // per child (each walk reads every folder above it).
    QHash<qint64, ChildShown> shown;
    shown.reserve(children.size());
    for (const std::shared_ptr<DVItem>& child : children) {
        const QString childPath = folderPath.isEmpty() ? QString()
                                                       : PathComponents::stringByAppendingPathComponent(folderPath, child->name());
        shown.insert(child->objectID().key(),
                     {childPath, child->name(), child->size(), child->modifiedTime(), child->clientTime(), child->rev()});
    }
    return shown;
}

// The paths of children that a listing removed, renamed or changed.
QStringList changedChildren(const QHash<qint64, ChildShown>& before, const QHash<qint64, ChildShown>& after)
{
    QStringList paths;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const auto now = after.constFind(it.key());
        const ChildShown& was = it.value();
        if (now == after.cend() || now->name != was.name || now->size != was.size || now->modifiedTime != was.modifiedTime
            || now->clientTime != was.clientTime || now->rev != was.rev)
            paths << was.displayPath;
    }
    return paths;
}

void pushFolderOpened(const QString& displayPath)
{
    if (ServiceController* controller = ServiceController::existingController())
        controller->tellFinderSyncTheFloderOpened(displayPath);
}

} // namespace

std::optional<QStringList> DVFileSystemCoordinator::listDirectoryAtPath(const QString& path, FileSystemError*, DVItemList* shown)
{
    const std::lock_guard inSection(operationSection_);
    const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext();
    const std::shared_ptr<DVItem> found = itemWithDisplayPathListingFolders(path);
    if (!found || !context)
        return std::nullopt;
    std::shared_ptr<DVItem> item;
    context->performBlockAndWait([&] {
        item = context->objectWithIDAs<DVItem>(found->objectID());
        if (item)
            context->refreshObject(item, true);
    });
    if (!item)
        return std::nullopt;
    // A call that waits for the server outside the section stops here until the answer is fetched.
    PrefetchedListings* prefetched = PrefetchedListings::current();
    const std::optional<PrefetchedListings::Source> source = listingSourceOf(item);
    if (source && prefetched && prefetched->defers(*source))
        return std::nullopt;
    const std::optional<PrefetchedListings::Answer> fetched =
        source && prefetched ? prefetched->answerFor(source->key) : std::nullopt;
    // A lookup of a missing name below this folder needs no listing of it again just now. An answer
    // fetched outside the section while a later one was taken is older than what the store holds: it
    // is not merged.
    if (!noteFolderListed(item, fetched ? fetched->askedAt : std::chrono::steady_clock::now()) && fetched)
        prefetched->add(*source, PrefetchedListings::Answer{true, std::nullopt, 0, fetched->askedAt});
    // The children are read once for the whole listing: as read (before any change) and as shown after.
    std::optional<QHash<qint64, ChildShown>> before;
    const QString folderPath = item->displayPath();
    ListedChildren children{[&](const DVItemList& read) {
                                if (!before)
                                    before = childrenShown(folderPath, read);
                            },
                            {}};
    std::optional<QStringList> names = listFolderItem(item, path, &children);
    // What the listing removed or changed, the kernel must not go on showing for its second.
    if (before) {
        const QStringList changed = changedChildren(*before, childrenShown(item->displayPath(), children.shown));
        if (!changed.isEmpty()) {
            invalidateKernelCacheOfPaths(changed);
            // The next stat must not find in the kernel's cache what this listing removed or changed, so
            // the notices (sent from a thread of their own) are given a moment to go out before the
            // listing answers. A read holding one of the files' pages could make them wait: the listing
            // then answers all the same, and the kernel's second does the rest.
            KernelCacheInvalidation::waitUntilSent(kListingNoticesWaitMs);
        }
    }
    if (shown)
        *shown = names ? children.shown : DVItemList();
    return names;
}

QStringList DVFileSystemCoordinator::showChildren(const DVItemList& all, ListedChildren* children,
                                                  const std::function<bool(const std::shared_ptr<DVItem>&)>& isGone)
{
    QStringList names;
    names.reserve(all.size());
    children->shown.clear();
    for (const std::shared_ptr<DVItem>& child : all) {
        if (isGone && isGone(child))
            continue;
        names << child->name();
        children->shown << child;
    }
    return names;
}

std::optional<QStringList> DVFileSystemCoordinator::listFolderItem(const std::shared_ptr<DVItem>& item, const QString& path,
                                                                   ListedChildren* children)
{
    const QString entity = item->entityName();
    if (entity == QLatin1String("DVRoot")) {
        Log::write(QStringLiteral("list Root:%1").arg(path));
        return listEntryFamily(item, ListedFolder::Root, children);
    }
    if (entity == QLatin1String("DVCategory")) {
        Log::write(QStringLiteral("list category:%1").arg(path));
        return listEntryFamily(item, ListedFolder::Category, children);
    }
    if (entity == QLatin1String("DVDirectory"))
        return listDirectory(item, children);
    if (item->flag() == DVItemFlagSyncDirectory) {
        Log::write(QStringLiteral("list syncDirectory:%1").arg(path));
        return listSyncFolder(item, children);
    }
    if (item->flag() == DVItemFlagSyncEntry) {
        Log::write(QStringLiteral("list Entry:%1").arg(path));
        return listSyncFolder(item, children);
    }
    if (item->flag() == DVItemFlagSyncEntryVirtual) {
        Log::write(QStringLiteral("list EntryVirtual:%1").arg(path));
        return listEntryFamily(item, ListedFolder::EntryVirtual, children);
    }
    return std::nullopt;
}

std::optional<PrefetchedListings::Source> DVFileSystemCoordinator::listingSourceOf(const std::shared_ptr<DVItem>& item)
{
    const QString entity = item->entityName();
    if (entity == QLatin1String("DVRoot") || entity == QLatin1String("DVCategory")
        || (entity == QLatin1String("DVItem") && item->flag() == DVItemFlagSyncEntryVirtual))
        return PrefetchedListings::Source{PrefetchedListings::kLibraryListKey, {}, true};
    if (entity == QLatin1String("DVItem") && (item->flag() == DVItemFlagSyncEntry || item->flag() == DVItemFlagSyncDirectory))
        return PrefetchedListings::Source{item->identifier(), item->identifier(), false};
    return std::nullopt;
}

PrefetchedListings::Answer DVFileSystemCoordinator::fetchListing(const PrefetchedListings::Source& source) const
{
    PrefetchedListings::Answer answer;
    DVNetworking& networking = DVNetworking::sharedNetworking();
    answer.reachable = networking.reachability();
    if (!answer.reachable) {
        answer.askedAt = std::chrono::steady_clock::now(); // the folder counts as asked from now
        return answer;
    }
    answer.uploadsEndingBefore = itemManager_->uploadsEnding();
    answer.askedAt = std::chrono::steady_clock::now();
    // A failed request has been reported by the REST client; it is no listing.
    std::optional<DVError> error;
    std::optional<QByteArray> reply = source.libraryList ? networking.requestEntries(&error)
                                                         : networking.requestDirectoryListWithDocID(source.identifier, true, &error);
    if (!error)
        answer.reply = std::move(reply);
    return answer;
}

PrefetchedListings::Answer DVFileSystemCoordinator::listingAnswer(const PrefetchedListings::Source& source) const
{
    const PrefetchedListings* prefetched = PrefetchedListings::current();
    if (const std::optional<PrefetchedListings::Answer> answer = prefetched ? prefetched->answerFor(source.key) : std::nullopt)
        return *answer;
    return fetchListing(source);
}

bool DVFileSystemCoordinator::getEntries()
{
    const PrefetchedListings::Answer answer = listingAnswer({PrefetchedListings::kLibraryListKey, {}, true});
    if (!answer.reachable) {
        Log::write(QStringLiteral("NOTE: networking reachability is NO!"));
        return false;
    }
    if (!answer.reply)
        return false;
    return itemManager_->updateCategoryWithEntryDescriptors(DVSyncItemParser::parserEntrysWithData(*answer.reply));
}

std::optional<QStringList> DVFileSystemCoordinator::listEntryFamily(const std::shared_ptr<DVItem>& item, ListedFolder kind,
                                                                    ListedChildren* children)
{
    children->read(item->child());
    if (kind == ListedFolder::Category && (item->syncState() == 0 || item->syncState() == 1)) {
        pushFolderOpened(item->displayPath());
        item->setSyncState(3);
    }
    if (getEntries()) {
        // A listed library keeps its mark cleared for the next listing; one the list lacks is removed.
        item->reverseChildrenSelection();
        item->removeSelectedChildren();
    }
    const QStringList names = showChildren(item->child(), children);
    if (kind == ListedFolder::EntryVirtual && (item->syncState() == 0 || item->syncState() == 1)) {
        item->setSyncState(3);
        pushFolderOpened(item->displayPath());
    }
    saveContext(managedObjectContext());
    return names;
}

std::optional<QStringList> DVFileSystemCoordinator::listSyncFolder(const std::shared_ptr<DVItem>& item, ListedChildren* children)
{
    const PrefetchedListings::Answer answer = listingAnswer({item->identifier(), item->identifier(), false});
    DVItemManager::MergedChildren merged{children->read, {}};
    if (!answer.reachable) {
        Log::write(QStringLiteral("NOTE: networking reachability is NO!"));
    } else if (answer.reply) {
        // A failed request or a reply that cannot be read is no listing: the stored children stay, none is
        // swept as if the folder had been emptied.
        itemManager_->updateSyncItem1(item, DVSyncItemParser::parserDirectoryContentsWithData(*answer.reply),
                                      answer.uploadsEndingBefore, &merged);
    }
    if (!merged.merged) {
        merged.after = item->child();
        children->read(merged.after);
    }
    if (item->syncState() == 0 || item->syncState() == 1) {
        item->setSyncState(3);
        saveContext(managedObjectContext());
        pushFolderOpened(item->displayPath());
    }
    return showChildren(merged.after, children,
                        [this](const std::shared_ptr<DVItem>& child) { return forgetLocalFileWithoutContent(child); });
}

std::optional<QStringList> DVFileSystemCoordinator::listDirectory(const std::shared_ptr<DVItem>& item, ListedChildren* children)
{
    const DVItemList all = item->child();
    children->read(all);
    const QStringList names = showChildren(all, children, [this](const std::shared_ptr<DVItem>& child) {
        return forgetLocalFileWithoutContent(child);
    });
    if (item->syncState() == 0 || item->syncState() == 1) {
        pushFolderOpened(item->displayPath());
        item->setSyncState(3);
    }
    saveContext(managedObjectContext());
    return names;
}

void DVFileSystemCoordinator::saveContext(const std::shared_ptr<DVManagedObjectContext>& context)
{
    DVError error;
    if (context && context->hasChanges() && !context->save(&error))
        Log::write(QStringLiteral("ERROR: listing could not be saved: %1").arg(error.debugDescription()));
    itemManager_->saveChanges();
}
