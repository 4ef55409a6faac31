// The item tree of DVItemManager: the root, the category folders with their ".localized" folders, the
// lookups by display path, cache path and library name, and the local items.
#include "store/DVItemManager.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "session/DVPathIndicator.h"
#include "store/DVCachePathSource.h"
#include "store/PathComponents.h"

#include <QFileInfo>
#include <mutex>

namespace {

// The one object of exactly the entity whose cache path is the path; nullptr when there is none or more.
std::shared_ptr<DVItem> uniqueItemWithBackupPath(const QString& entityName, const QString& backupPath,
                                                 const std::shared_ptr<DVManagedObjectContext>& context)
{
    // Two rows are enough to tell a unique match from an ambiguous one, so the fetch never reads
    // more.
    const DVItemList items = context->fetch<DVItem>(
        DVFetchRequest(entityName, false).where(QStringLiteral("backupPath"), backupPath).setFetchLimit(2));
    return items.size() == 1 ? items.first() : nullptr;
}

} // namespace

// Sets the item's cache path from a key. Most callers pass the display path as the key, which
// depends on the name and the parent, so the item must be named and attached first.
void DVItemManager::renderCachePath(const std::shared_ptr<DVItem>& item, const QString& key, bool directory)
{
    const std::shared_ptr<DVCachePathSource> source = DVCachePathSource::current();
    if (!source) {
        // Static, so the note is written once per process and not for every item that enters the
        // tree.
        static std::once_flag noted;
        std::call_once(noted, [] {
            Log::write(QStringLiteral("NOTE: there are no cache folders; items enter the tree without a cache path"));
        });
        // The item keeps whatever cache path it had; callers get no sign of this and carry on.
        return;
    }
    item->setBackupPath(directory ? source->persistentDirectoryWithKey(key) : source->persistentFileWithKey(key));
}

// Makes the account's root current, creating it with its ".Trashes" folder on first use. Lookups
// that start at the root depend on this having succeeded.
bool DVItemManager::setupRootWithAccounID(const QString& accountID)
{
    if (accountID.isEmpty()) {
        Log::write(QStringLiteral("ERROR: accounID is invalid!"));
        return false;
    }
    const std::shared_ptr<DVManagedObjectContext> context = submanagedObjectContext();
    if (!context)
        return false;
    // Held from the lookup to the save, so two threads setting up the same account cannot both
    // find no root and create one each.
    std::lock_guard tree(treeMutex_);
    bool ok = false;
    const auto roots = context->fetch<DVRoot>(
        DVFetchRequest(QStringLiteral("DVRoot"), false).where(QStringLiteral("accountID"), accountID), &ok);
    // A failed fetch must not pass for an account without a root, or a second root would be
    // created beside the stored one.
    if (!ok)
        return false;
    // With several roots there is no telling which holds the tree, so none is made current.
    if (roots.size() > 1) {
        Log::write(QStringLiteral("ERROR: mutiple [Root]"));
        return false;
    }
    if (roots.size() == 1) {
        setRootItem(roots.first());
        return true;
    }
    const auto root = context->insertNewObject<DVRoot>(QStringLiteral("DVRoot"));
    const auto trashes = context->insertNewObject<DVDirectory>(QStringLiteral("DVDirectory"));
    if (!root || !trashes) {
        Log::write(QStringLiteral("ERROR: create [Root] failed!"));
        if (root)
            context->deleteObject(root);
        return false;
    }
    root->setName(QStringLiteral("/"));
    root->setItemFlag(DVItemFlagRoot, true, false);
    renderCachePath(root, QStringLiteral("/"), true);
    trashes->setName(QStringLiteral(".Trashes"));
    root->addChildObject(trashes);
    // Comes after addChildObject because the key is the display path, which needs the parent.
    renderCachePath(trashes, trashes->displayPath(), true);
    // The next setup finds this root by the account ID; without it a new root would be made each
    // time.
    root->setAccountID(accountID);
    setRootItem(root);
    if (!saveContextAndChanges(context)) {
        Log::write(QStringLiteral("ERROR: create [Root] failed!"));
        return false;
    }
    return true;
}

// Tries a direct read by name keys first and falls back to a walk from the root object. Both end
// in null when nothing has the path.
std::shared_ptr<DVItem> DVItemManager::itemWithDisplayPath(const QString& displayPath)
{
    // Below the root the walk needs only the root's key, so the item is read in one statement without
    // reading the root first. A root gone from the store has taken its subtree with it.
    const std::optional<QStringList> names = DVItem::namesBelow(QStringLiteral("/"), displayPath);
    // The root's own path has no names below it, and a path that cannot be split gives no list;
    // both go to the root object further down.
    if (names && !names->isEmpty()) {
        DVObjectID rootID;
        {
            std::lock_guard lock(rootMutex_);
            rootID = rootID_;
        }
        const std::shared_ptr<DVManagedObjectContext> context = submanagedObjectContext();
        if (!context || rootID.isNull())
            return nullptr;
        // Two levels of answer: a result that holds null means the item does not exist and ends
        // the lookup, while no result at all lets the slower walk below decide.
        if (const auto found = context->itemBelowWithNameKeys(rootID.key(), DVItem::nameKeys(*names)))
            return std::dynamic_pointer_cast<DVItem>(*found);
    }
    const std::shared_ptr<DVRoot> root = rootItem();
    return root ? root->fetchSubItemWithDisplayPath(displayPath) : nullptr;
}

std::shared_ptr<DVItem> DVItemManager::itemWithBackupPath(const QString& backupPath,
                                                          const std::shared_ptr<DVManagedObjectContext>& context)
{
    if (!context || backupPath.isEmpty())
        return nullptr;
    // Uniqueness is judged per entity and in this order: two DVItem rows with the path count as no
    // match there, and the search goes on to DVFile and DVCategory.
    for (const QString& entity : {QStringLiteral("DVItem"), QStringLiteral("DVFile"), QStringLiteral("DVCategory")}) {
        if (std::shared_ptr<DVItem> item = uniqueItemWithBackupPath(entity, backupPath, context))
            return item;
    }
    return nullptr;
}

// Uses the calling thread's context and, unlike the overload above, does not search categories: a
// category's cache path gives null here.
std::shared_ptr<DVItem> DVItemManager::itemWithBackupPath(const QString& backupPath)
{
    const std::shared_ptr<DVManagedObjectContext> context = submanagedObjectContext();
    if (!context || backupPath.isEmpty())
        return nullptr;
    for (const QString& entity : {QStringLiteral("DVItem"), QStringLiteral("DVFile")}) {
        if (std::shared_ptr<DVItem> item = uniqueItemWithBackupPath(entity, backupPath, context))
            return item;
    }
    return nullptr;
}

// Finds an item directly below a category by its name.
std::shared_ptr<DVItem> DVItemManager::itemWithName(const QString& name)
{
    const std::shared_ptr<DVManagedObjectContext> context = submanagedObjectContext();
    if (!context || name.isEmpty())
        return nullptr;
    for (const std::shared_ptr<DVItem>& item :
         context->fetch<DVItem>(DVFetchRequest(QStringLiteral("DVItem"), false).where(QStringLiteral("name"), name))) {
        const std::shared_ptr<DVItem> parent = item->parent();
        // The same name can occur at any depth, so the parent decides. A library "A/B" is not
        // found as "B", because its parent is the level "A", while "A" itself is found even when
        // it is only a folder level.
        if (parent && parent->flag() == DVItemFlagCategory)
            return item;
    }
    return nullptr;
}

QList<std::shared_ptr<DVManagedObject>> DVItemManager::itemsWithEntityName(const DVFetchRequest& request,
                                                                           const std::shared_ptr<DVManagedObjectContext>& context,
                                                                           bool* ok)
{
    // ok is set to false here too, so a caller can tell a missing context from a fetch that found
    // nothing.
    if (!context) {
        if (ok)
            *ok = false;
        return {};
    }
    QList<std::shared_ptr<DVManagedObject>> objects;
    context->performBlockAndWait([&] { objects = context->executeFetchRequest(request, nullptr, ok); });
    return objects;
}

DVItemList DVItemManager::fetchAllDirWithContext(const std::shared_ptr<DVManagedObjectContext>& context)
{
    if (!context)
        return {};
    return context->fetch<DVItem>(DVFetchRequest(QStringLiteral("DVItem")).where(QStringLiteral("isDir"), true));
}

// Returns 0 for a path that is missing or is not a usable folder, and 1 to 4 for the kinds of
// folder. localParent relies on 0 to refuse a parent.
quint64 DVItemManager::typeOfDirectoryDispalyPath(const QString& displayPath)
{
    const std::shared_ptr<DVItem> item = itemWithDisplayPath(displayPath);
    if (!item) {
        DV_WARRING(QStringLiteral(" item is nil!"));
        return 0;
    }
    const QString flag = item->flag();
    // The entity check lets in local folders, which carry DVItemFlagDirectory and would fail both
    // flag tests.
    if (flag == DVItemFlagSyncEntry || flag == DVItemFlagSyncDirectory || item->entityName() == QLatin1String("DVDirectory")) {
        // The result is not the item type itself: type 2 becomes 3, because 2 is the answer for
        // folder levels below.
        switch (item->itemType()) {
        case 2:
            return 3;
        case 4:
            return 4;
        case 1:
            return 1;
        default:
            return 0;
        }
    }
    // The intermediate levels of library names have their own answer whatever their item type.
    if (flag == DVItemFlagSyncEntryVirtual)
        return 2;
    // Files end up here, and so do the root and the categories, which have neither a listed flag
    // nor the DVDirectory entity.
    Log::write(QStringLiteral("WARRING: item is not a directory! %1 %2").arg(QString::fromUtf8(__func__), displayPath));
    return 0;
}

namespace {

// The parent folder of a new local item, in the calling thread's context.
std::shared_ptr<DVItem> localParent(DVItemManager& manager, const QString& displayPath)
{
    const QString parentPath = PathComponents::stringByDeletingLastPathComponent(displayPath);
    // For "/C/L/a.txt" the parent "/C/L" is accepted when it is a library. For "/C/a.txt" the
    // parent is the category "/C", which gives 0, so nothing can be made directly in a category.
    if (manager.typeOfDirectoryDispalyPath(parentPath) == 0) {
        DV_WARRING(QStringLiteral(" %1 is not a folder where items can be made").arg(parentPath));
        return nullptr;
    }
    // A second lookup, since the type check returns only a number; the item may have gone in
    // between, hence the null test.
    std::shared_ptr<DVItem> parent = manager.itemWithDisplayPath(parentPath);
    if (!parent)
        DV_WARRING(QStringLiteral(" parentItem is nil!"));
    return parent;
}

} // namespace

// The new folder is attached but neither saved nor given a cache path here; both are left to the
// caller.
std::shared_ptr<DVDirectory> DVItemManager::createDirectoryWithDisplayPath(const QString& displayPath)
{
    const std::shared_ptr<DVItem> parent = localParent(*this, displayPath);
    if (!parent)
        return nullptr;
    // The parent's own context is used, so that parent and child can be linked within one context.
    const auto directory = std::dynamic_pointer_cast<DVDirectory>(insertNewItemWithDisplayName1(
        PathComponents::lastPathComponent(displayPath), QStringLiteral("DVDirectory"), DVItemFlagDirectory,
        parent->managedObjectContext()));
    if (!directory)
        return nullptr;
    directory->setIsDir(true);
    // Marks an item made locally; items merged from a listing are set to false.
    directory->setTemp(true);
    parent->addChildObject(directory);
    return directory;
}

// Follows the same steps as createDirectoryWithDisplayPath, again without a save or a cache path,
// so itemWithBackupPath cannot find the file until one is set.
std::shared_ptr<DVFile> DVItemManager::createFileWithDisplayPath(const QString& displayPath)
{
    const std::shared_ptr<DVItem> parent = localParent(*this, displayPath);
    if (!parent)
        return nullptr;
    const auto file = std::dynamic_pointer_cast<DVFile>(insertNewItemWithDisplayName1(
        PathComponents::lastPathComponent(displayPath), QStringLiteral("DVFile"), DVItemFlagFile,
        parent->managedObjectContext()));
    if (!file)
        return nullptr;
    file->setIsDir(false);
    file->setTemp(true);
    parent->addChildObject(file);
    return file;
}

// Inserts an unattached object: the caller sets its parent, and usually its flags, before saving.
std::shared_ptr<DVManagedObject> DVItemManager::insertNewItemWithDisplayName(const QString& name, const QString& entityName,
                                                                             const std::shared_ptr<DVManagedObjectContext>& context)
{
    if (name.isEmpty() || entityName.isEmpty() || !context) {
        DV_WARRING(QStringLiteral(" param error!"));
        return nullptr;
    }
    const std::shared_ptr<DVManagedObject> object = context->insertNewObjectForEntityForName(entityName);
    if (!object) {
        DV_WARRING(QStringLiteral(" parentItem is nil!"));
        return nullptr;
    }
    // An entity that is not a DVItem is still returned, only without the name.
    if (const auto item = std::dynamic_pointer_cast<DVItem>(object))
        item->setName(name);
    return object;
}

std::shared_ptr<DVManagedObject> DVItemManager::insertNewItemWithDisplayName1(const QString& name, const QString& entityName,
                                                                              const QString& type,
                                                                              const std::shared_ptr<DVManagedObjectContext>& context)
{
    const std::shared_ptr<DVManagedObject> object = insertNewItemWithDisplayName(name, entityName, context);
    // A null object casts to null, so a refused insertion passes through and is returned as null.
    if (const auto item = std::dynamic_pointer_cast<DVItem>(object))
        item->setFlag(type);
    return object;
}

// Returns the category of a document type, creating it when the root has none. Type 0 and types
// without a name give null, on which mergeEntryDescriptor skips the library.
std::shared_ptr<DVCategory> DVItemManager::categoryWithType(quint64 docType)
{
    const std::shared_ptr<DVManagedObjectContext> context = submanagedObjectContext();
    const std::shared_ptr<DVRoot> root = rootItem();
    if (!context || !root || docType == 0)
        return nullptr;
    // mergeEntryDescriptor gets here while updateCategoryWithEntryDescriptors holds this mutex, so
    // it has to be one that the same thread can lock again.
    std::lock_guard tree(treeMutex_);
    for (const std::shared_ptr<DVItem>& item : root->child()) {
        const auto category = std::dynamic_pointer_cast<DVCategory>(item);
        if (category && item->entityName() == QLatin1String("DVCategory") && quint64(category->docType()) == docType) {
            // Found or new, the category comes back selected, like the levels that
            // mergeEntryDescriptor marks below it.
            category->setSelected(true);
            return category;
        }
    }
    // Asked before anything is inserted, so an unknown type leaves no trace in the store.
    const QString name = DVPathIndicator::categoryNameWithType(docType);
    if (name.isNull())
        return nullptr;
    const auto category = std::dynamic_pointer_cast<DVCategory>(
        insertNewItemWithDisplayName1(name, QStringLiteral("DVCategory"), DVItemFlagCategory, context));
    if (!category)
        return nullptr;
    category->setSelected(true);
    category->setIsDir(true);
    category->setTemp(false);
    category->setDocType(qint32(docType));
    // A failure here is not fatal: the category is then created without its ".localized" folder.
    if (const std::shared_ptr<DVDirectory> localized = renderLocalizedDirectoryWithDocType(docType))
        category->addChildObject(localized);
    // Must come before renderCachePath, since the display path used as the key includes the
    // parent.
    root->addChildObject(category);
    renderCachePath(category, category->displayPath(), true);
    // Saves the whole context, so libraries merged earlier from the same list are stored along
    // with the new category.
    saveContextAndChanges(context);
    return category;
}

// Builds the folder with its three string files, or returns null and leaves nothing. The folder is
// returned without a parent; categoryWithType attaches it.
std::shared_ptr<DVDirectory> DVItemManager::renderLocalizedDirectoryWithDocType(quint64 docType)
{
    const std::shared_ptr<DVManagedObjectContext> context = submanagedObjectContext();
    if (!context)
        return nullptr;
    const auto folder = std::dynamic_pointer_cast<DVDirectory>(
        insertNewItemWithDisplayName1(QStringLiteral(".localized"), QStringLiteral("DVDirectory"), DVItemFlagDirectory, context));
    if (!folder)
        return nullptr;
    folder->setIsDir(true);
    folder->setTemp(false);
    QList<std::shared_ptr<DVFile>> files;
    // Nothing half-made stays behind in the store.
    auto discard = [&] {
        // The files become children only in the last loop, so deleting the folder would not reach
        // them and each is deleted by itself.
        for (const std::shared_ptr<DVFile>& file : std::as_const(files))
            context->deleteObject(file);
        context->deleteObject(folder);
        return nullptr;
    };
    // These names double as resource names: "en.strings" is looked up under exactly that name
    // further down.
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant")}) {
        const auto file = std::dynamic_pointer_cast<DVFile>(insertNewItemWithDisplayName1(
            language + QStringLiteral(".strings"), QStringLiteral("DVFile"), DVItemFlagFile, context));
        if (!file) {
            Log::write(QStringLiteral("ERROR: renderLocalizedDirectory (DVFile) faild!"));
            return discard();
        }
        file->setIsDir(false);
        file->setTemp(false);
        files << file;
    }
    // The folder has no parent yet and has the same name in every category, so its display path
    // cannot serve as the key. The document type keeps the keys apart: type 3 gives
    // ".localized_3".
    renderCachePath(folder, QStringLiteral("%1_%2").arg(QStringLiteral(".localized")).arg(docType), true);
    for (const std::shared_ptr<DVFile>& file : std::as_const(files)) {
        const QString resource = Paths::resourcePath(file->name());
        // One missing resource discards the whole folder, so a set with only some of the languages
        // is never attached.
        if (resource.isEmpty() || !QFileInfo(resource).isFile()) {
            Log::write(QStringLiteral("ERROR: renderLocalizedDirectory (backupPath) faild!"));
            return discard();
        }
        // The cache path is the resource file itself, not a copy, so the folders of all categories
        // share the same three files.
        file->setBackupPath(resource);
    }
    for (const std::shared_ptr<DVFile>& file : std::as_const(files))
        folder->addChildObject(file);
    return folder;
}
