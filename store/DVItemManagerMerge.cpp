// The merges of server listings into the item tree: the library list (categories, libraries and the
// intermediate folders of multi-level library names) and one folder's children, with the sweep that
// follows a folder listing.
#include "store/DVItemManager.h"

#include "platform/Log.h"
#include "session/Descriptor.h"
#include "store/DVBadgeSink.h"
#include "store/DVItemName.h"
#include "store/PathComponents.h"
#include "store/UnsentContent.h"

#include <QHash>
#include <algorithm>

namespace {

constexpr qint64 lockBit = 0x2;

// The levels of a library name ("A/B" -> A, B); empty when one of them cannot be an item name.
QStringList libraryLevels(const QString& docname)
{
    if (docname.isEmpty())
        return {};
    const QStringList levels = docname.split(QLatin1Char('/'));
    for (const QString& level : levels) {
        if (!DVItemName::isAcceptableServerName(level))
            return {};
    }
    return levels;
}

QString appendLevels(QString path, const QStringList& levels)
{
    for (const QString& level : levels)
        path = PathComponents::stringByAppendingPathComponent(path, level);
    return path;
}

} // namespace

std::shared_ptr<DVItem> DVItemManager::newSyncItemWithDescriptor1(const QVariantMap& descriptor,
                                                                  const std::shared_ptr<DVManagedObjectContext>& context)
{
    if (!context)
        return nullptr;
    const auto item = context->insertNewObject<DVItem>(QStringLiteral("DVItem"));
    if (!item)
        return nullptr;
    switch (Descriptor::type(descriptor)) {
    case 1:
        item->setFlag(DVItemFlagSyncEntry);
        break;
    case 2:
        item->setFlag(DVItemFlagSyncDirectory);
        break;
    case 3:
        item->setFlag(DVItemFlagSyncFile);
        break;
    default:
        break;
    }
    const qint64 size = Descriptor::size(descriptor);
    if (size != 0)
        item->setIsDir(size < 0);
    item->setTemp(false);
    item->updateByDescriptor(descriptor);
    return item;
}

void DVItemManager::mergeListedItem(const std::shared_ptr<DVItem>& item, const QVariantMap& descriptor, bool revisionChanged)
{
    if (item->isDir()) {
        item->updateByDescriptor(descriptor);
        return;
    }
    if (revisionChanged && UnsentContent::holdsUnsentContent(item)) {
        recordRevisionOfUnsentFile(item, descriptor);
        return;
    }
    // A file being uploaded keeps its metadata until the upload ends.
    if (item->syncState() == 2)
        return;
    const std::shared_ptr<DVBadgeSink> badges = DVBadgeSink::current();
    if (revisionChanged) {
        // A new revision on the server: the cached copy is out of date, the next open reloads it.
        item->setSyncState(1);
        badges->tellFinderSyncTheFileBadge(item->displayPath());
        item->updateByDescriptor(descriptor);
        item->setTimeStamp(false);
        return;
    }
    // A reply without rights leaves the stored rights, and so the lock, as they are.
    const qint64 rights = Descriptor::attrbute(descriptor);
    if (rights != 0 && ((item->attrbute() ^ rights) & lockBit) != 0) {
        if (rights & lockBit)
            badges->tellFinderSyncTheFileBadgeWithBadge(item->displayPath(), DVBadgeLocked);
        else
            badges->removeTheLockBadge(item->displayPath());
    }
    item->updateByDescriptor(descriptor);
}

void DVItemManager::recordRevisionOfUnsentFile(const std::shared_ptr<DVItem>& item, const QVariantMap& descriptor)
{
    // The cache holds the user's content, which is still to go to the server: it keeps that content, its
    // size and its sync state. The new revision is recorded, so that the upload goes ahead over it; the
    // cache record keeps the revision the cache holds, so no block the cache lacks is ever filled from
    // the new revision.
    const qint64 size = item->size();
    item->updateByDescriptor(descriptor);
    item->setSize(size);
    Log::write(QStringLiteral("NOTE: %1 holds content not yet uploaded; the server's revision %2 is recorded, the content stays")
                   .arg(item->displayPath(), item->rev()));
}

bool DVItemManager::updateCategoryWithEntryDescriptors(const std::optional<DVDescriptorList>& descriptors)
{
    if (!descriptors) {
        Log::write(QStringLiteral("ERROR: no library list came; the tree stays as it is"));
        return false;
    }
    const std::shared_ptr<DVManagedObjectContext> context = submanagedObjectContext();
    if (!context)
        return false;
    std::lock_guard tree(treeMutex_);
    bool saved = false;
    context->performBlockAndWait([&] {
        for (const QVariantMap& descriptor : *descriptors)
            mergeEntryDescriptor(descriptor, context);
        saved = saveContextAndChanges(context);
    });
    return saved;
}

void DVItemManager::mergeEntryDescriptor(const QVariantMap& descriptor, const std::shared_ptr<DVManagedObjectContext>& context)
{
    const std::shared_ptr<DVCategory> category = categoryWithType(Descriptor::docType(descriptor));
    if (!category) {
        // An unknown document type skips this library only.
        Log::write(QStringLiteral("ERROR: category is nil"));
        return;
    }
    const QString docname = Descriptor::docname(descriptor);
    const QStringList levels = libraryLevels(docname);
    if (levels.isEmpty()) {
        DV_WARRING(QStringLiteral(" the library name \"%1\" cannot be an item name; the library is skipped").arg(docname));
        return;
    }
    const QString categoryPath = category->displayPath();
    auto markLevels = [&] {
        for (qsizetype i = 1; i <= levels.size(); ++i) {
            if (const std::shared_ptr<DVItem> level = itemWithDisplayPath(appendLevels(categoryPath, levels.first(i))))
                level->setSelected(true);
        }
    };

    const std::shared_ptr<DVItem> existing = itemWithDisplayPath(appendLevels(categoryPath, levels));
    if (existing && existing->flag() == DVItemFlagSyncEntryVirtual) {
        // A library now has the name a folder level had: the folder is made anew as the library, unless
        // something below it still waits to reach the server.
        if (existing->holdsUnsentContent()) {
            DV_WARRING(QStringLiteral(" %1 holds content not yet uploaded; it stays a folder level").arg(existing->displayPath()));
            markLevels();
            return;
        }
        removeItem(existing);
    } else if (existing && existing->flag() == DVItemFlagSyncEntry) {
        mergeListedItem(existing, descriptor, existing->rev() != Descriptor::otag(descriptor));
        if (levels.size() == 1)
            existing->setSelected(true);
        else
            markLevels();
        return;
    }

    const std::shared_ptr<DVItem> entry = newSyncItemWithDescriptor1(descriptor, context);
    if (!entry)
        return;
    entry->setSelected(true);
    entry->setSyncState(1);
    if (levels.size() == 1) {
        category->addChildObject(entry);
        renderCachePath(entry, entry->displayPath(), true);
        return;
    }
    std::shared_ptr<DVItem> parent = category;
    for (qsizetype number = 1; number <= levels.size(); ++number) {
        const QString& level = levels.at(number - 1);
        if (number == levels.size() && level == entry->name())
            break;
        std::shared_ptr<DVItem> node = itemWithDisplayPath(PathComponents::stringByAppendingPathComponent(parent->displayPath(), level));
        if (!node) {
            node = std::dynamic_pointer_cast<DVItem>(
                insertNewItemWithDisplayName1(level, QStringLiteral("DVItem"), DVItemFlagSyncEntryVirtual, context));
            if (!node)
                return;
            node->setIsDir(true);
            node->setTemp(false);
            node->setSelected(true);
            renderCachePath(node, level, true);
            parent->addChildObject(node);
        } else if (node->flag() == DVItemFlagSyncEntry) {
            // A library whose name leads this one's becomes a folder level; its children are detached.
            for (const std::shared_ptr<DVItem>& item : node->child())
                node->removeChildObject(item);
            node->setItemFlag(DVItemFlagSyncEntryVirtual, true, false);
            node->setSelected(true);
        } else {
            node->setSelected(true);
        }
        parent = node;
    }
    parent->addChildObject(entry);
    renderCachePath(entry, entry->displayPath(), Descriptor::size(descriptor) < 0);
}

void DVItemManager::noteUploadEnding(qint64 itemKey)
{
    // A listing takes a few seconds at most: an end thousands of ends ago concerns no listing on its way.
    constexpr quint64 kEndsKept = 4096;
    const std::lock_guard lock(uploadEndsMutex_);
    const quint64 count = ++uploadsEnding_;
    if (itemKey != 0)
        uploadEnds_.insert(itemKey, count);
    if (quint64(uploadEnds_.size()) > kEndsKept)
        uploadEnds_.removeIf([&](const auto& entry) { return entry.value() + kEndsKept < count; });
}

bool DVItemManager::uploadEndedSince(qint64 itemKey, quint64 mark) const
{
    const std::lock_guard lock(uploadEndsMutex_);
    return uploadEnds_.value(itemKey, 0) > mark;
}

bool DVItemManager::updateSyncItem1(const std::shared_ptr<DVItem>& folder, const std::optional<DVDescriptorList>& descriptors,
                                    std::optional<quint64> uploadsEndingBefore, MergedChildren* children)
{
    if (!descriptors) {
        Log::write(QStringLiteral("ERROR: no listing came for %1; its children stay as they are")
                       .arg(folder ? folder->displayPath() : QString()));
        return false;
    }
    const std::shared_ptr<DVManagedObjectContext> context = submanagedObjectContext();
    if (!context || !folder)
        return false;
    std::lock_guard tree(treeMutex_);
    bool saved = false;
    context->performBlockAndWait([&] {
        const std::shared_ptr<DVItem> mine = context->objectWithIDAs<DVItem>(folder->objectID());
        if (!mine) {
            DV_WARRING(QStringLiteral(" the listed folder %1 is gone").arg(folder->objectID().URIRepresentation()));
            return;
        }
        // The folder's children are read once, afresh, and every step of the merge and the sweep works on
        // them (with the new ones): a folder of a thousand files costs one read of a thousand rows, not one
        // per step and one per listed name. The first child of a folded name is the one a fetch by name
        // finds; a child made below joins it, and a merged child keeps its folded name, since the listing
        // gives it a name of the same folding.
        DVItemList listed = mine->child();
        if (children && children->read)
            children->read(listed);
        // A file whose upload ended while the listing was on its way has a revision (or, new, a place) the
        // listing may not show yet: taking it for the server's change would mark it out of date, or sweep it.
        const auto uploadedMeanwhile = [&](const std::shared_ptr<DVItem>& child) {
            return uploadsEndingBefore && !child->isDir() && uploadEndedSince(child->objectID().key(), *uploadsEndingBefore);
        };
        QHash<QString, std::shared_ptr<DVItem>> childrenByName;
        for (const std::shared_ptr<DVItem>& child : std::as_const(listed)) {
            const QString nameKey = child->valueForKey(QStringLiteral("nameKey")).toString();
            if (!childrenByName.contains(nameKey))
                childrenByName.insert(nameKey, child);
        }
        // Every new child's path is the folder's and its name: the folder's path is walked once.
        const QString folderPath = mine->displayPath();
        for (const QVariantMap& descriptor : *descriptors) {
            const QString name = Descriptor::name(descriptor);
            if (!DVItemName::isAcceptableServerName(name)) {
                DV_WARRING(QStringLiteral(" the server name \"%1\" in %2 cannot be an item name; it is skipped")
                               .arg(name, folderPath));
                continue;
            }
            const std::shared_ptr<DVItem> child = childrenByName.value(DVItemName::nameKey(name));
            if (!child) {
                const std::shared_ptr<DVItem> item = newSyncItemWithDescriptor1(descriptor, context);
                if (!item)
                    continue;
                mine->addChildObject(item);
                childrenByName.insert(DVItemName::nameKey(name), item);
                listed << item;
                item->setSelected(true);
                item->setSyncState(1);
                renderCachePath(item, PathComponents::stringByAppendingPathComponent(folderPath, item->name()),
                                Descriptor::type(descriptor) != 3);
                continue;
            }
            if (child->itemType() == 4) {
                // A local item has the name: it is kept as it is, and the server item is not shown beside it.
                DV_WARRING(QStringLiteral(" the local item %1 has the name of a listed server item; the server item is not shown")
                               .arg(child->displayPath()));
                continue;
            }
            const bool revisionChanged = child->rev() != Descriptor::rev(descriptor);
            child->setSelected(true);
            if (revisionChanged && uploadedMeanwhile(child)) {
                Log::write(QStringLiteral("NOTE: %1 was uploaded while its folder was listed; its revision stays as it is")
                               .arg(child->displayPath()));
                continue;
            }
            mergeListedItem(child, descriptor, revisionChanged);
        }
        // An unlisted file uploaded meanwhile counts as listed, so the sweep leaves it.
        for (const std::shared_ptr<DVItem>& child : std::as_const(listed)) {
            if (!child->selected() && (child->itemType() & ~quint64(2)) == 0 && uploadedMeanwhile(child))
                child->setSelected(true);
        }
        mine->reverseChildrenSelectionByType(2, listed);
        const bool swept = mine->removeSelectedChildren(listed);
        saved = saveContextAndChanges(context) && swept;
        if (!children)
            return;
        children->merged = true;
        children->after.clear();
        for (const std::shared_ptr<DVItem>& child : std::as_const(listed)) {
            if (!child->isDeleted())
                children->after << child;
        }
        std::sort(children->after.begin(), children->after.end(),
                  [](const auto& a, const auto& b) { return a->objectID().key() < b->objectID().key(); });
    });
    return saved;
}
