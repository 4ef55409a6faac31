// Listing of the volume's folders: the root, the category folders and the intermediate library folders
// from the library list; libraries and server folders from the server's listing of the folder; folders
// made locally from the tree alone. Every listing of a server-backed folder asks the server again.
#include "Diskmere/DVFileSystemCoordinator.h"
#include "Diskmere/ServiceController.h"

#include "platform/Log.h"
#include "session/DVNetworking.h"
#include "store/DVItemManager.h"
#include "store/DVSyncItemParser.h"
#include "store/PathComponents.h"

namespace {

// The names of the folder's children; a child for which isGone answers true is left out.
QStringList childNames(const std::shared_ptr<DVItem>& item,
                       const std::function<bool(const std::shared_ptr<DVItem>&)>& isGone = {})
{
    QStringList names;
    for (const std::shared_ptr<DVItem>& child : item->child()) {
        if (!isGone || !isGone(child))
            names << child->name();
    }
    return names;
}

// What the kernel may hold of a folder's children: by item, the path and what its attributes show.
struct ChildShown {
    QString displayPath;
    QString name;
    qint64 size = 0;
    qint64 modifiedTime = 0;
    qint64 clientTime = 0;
    QString rev;
};

QHash<qint64, ChildShown> childrenShown(const std::shared_ptr<DVItem>& item)
{
    // Every child's path is the folder's path and its name: the folder's path is walked once, not once
    // per child (each walk reads every folder above it).
    const QString folderPath = item->displayPath();
    QHash<qint64, ChildShown> shown;
    for (const std::shared_ptr<DVItem>& child : item->child()) {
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

std::optional<QStringList> DVFileSystemCoordinator::listDirectoryAtPath(const QString& path, FileSystemError*)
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
    // A lookup of a missing name below this folder needs no listing of it again just now.
    noteFolderListed(item);
    const QHash<qint64, ChildShown> before = childrenShown(item);
    std::optional<QStringList> names = listFolderItem(item, path);
    // What the listing removed or changed, the kernel must not go on showing for its second.
    const QStringList changed = changedChildren(before, childrenShown(item));
    if (!changed.isEmpty())
        invalidateKernelCacheOfPaths(changed);
    return names;
}

std::optional<QStringList> DVFileSystemCoordinator::listFolderItem(const std::shared_ptr<DVItem>& item, const QString& path)
{
    const QString entity = item->entityName();
    if (entity == QLatin1String("DVRoot")) {
        Log::write(QStringLiteral("list Root:%1").arg(path));
        return listEntryFamily(item, ListedFolder::Root);
    }
    if (entity == QLatin1String("DVCategory")) {
        Log::write(QStringLiteral("list category:%1").arg(path));
        return listEntryFamily(item, ListedFolder::Category);
    }
    if (entity == QLatin1String("DVDirectory"))
        return listDirectory(item);
    if (item->flag() == DVItemFlagSyncDirectory) {
        Log::write(QStringLiteral("list syncDirectory:%1").arg(path));
        return listSyncFolder(item);
    }
    if (item->flag() == DVItemFlagSyncEntry) {
        Log::write(QStringLiteral("list Entry:%1").arg(path));
        return listSyncFolder(item);
    }
    if (item->flag() == DVItemFlagSyncEntryVirtual) {
        Log::write(QStringLiteral("list EntryVirtual:%1").arg(path));
        return listEntryFamily(item, ListedFolder::EntryVirtual);
    }
    return std::nullopt;
}

bool DVFileSystemCoordinator::getEntries()
{
    DVNetworking& networking = DVNetworking::sharedNetworking();
    if (!networking.reachability()) {
        Log::write(QStringLiteral("NOTE: networking reachability is NO!"));
        return false;
    }
    std::optional<DVError> error;
    const std::optional<QByteArray> reply = networking.requestEntries(&error);
    if (error || !reply)
        return false; // the REST client has reported it
    return itemManager_->updateCategoryWithEntryDescriptors(DVSyncItemParser::parserEntrysWithData(*reply));
}

std::optional<QStringList> DVFileSystemCoordinator::listEntryFamily(const std::shared_ptr<DVItem>& item, ListedFolder kind)
{
    if (kind == ListedFolder::Category && (item->syncState() == 0 || item->syncState() == 1)) {
        pushFolderOpened(item->displayPath());
        item->setSyncState(3);
    }
    if (getEntries()) {
        // A listed library keeps its mark cleared for the next listing; one the list lacks is removed.
        item->reverseChildrenSelection();
        item->removeSelectedChildren();
    }
    const QStringList names = childNames(item);
    if (kind == ListedFolder::EntryVirtual && (item->syncState() == 0 || item->syncState() == 1)) {
        item->setSyncState(3);
        pushFolderOpened(item->displayPath());
    }
    saveContext(managedObjectContext());
    return names;
}

std::optional<QStringList> DVFileSystemCoordinator::listSyncFolder(const std::shared_ptr<DVItem>& item)
{
    DVNetworking& networking = DVNetworking::sharedNetworking();
    if (!networking.reachability()) {
        Log::write(QStringLiteral("NOTE: networking reachability is NO!"));
    } else {
        std::optional<DVError> error;
        const quint64 uploadsEnding = itemManager_->uploadsEnding();
        const std::optional<QByteArray> reply = networking.requestDirectoryListWithDocID(item->identifier(), true, &error);
        // A failed request (already reported by the REST client) or a reply that cannot be read is no
        // listing: the stored children stay, none is swept as if the folder had been emptied.
        if (!error && reply)
            itemManager_->updateSyncItem1(item, DVSyncItemParser::parserDirectoryContentsWithData(*reply), uploadsEnding);
    }
    if (item->syncState() == 0 || item->syncState() == 1) {
        item->setSyncState(3);
        saveContext(managedObjectContext());
        pushFolderOpened(item->displayPath());
    }
    return childNames(item, [this](const std::shared_ptr<DVItem>& child) { return forgetLocalFileWithoutContent(child); });
}

std::optional<QStringList> DVFileSystemCoordinator::listDirectory(const std::shared_ptr<DVItem>& item)
{
    const QStringList names = childNames(item, [this](const std::shared_ptr<DVItem>& child) {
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
