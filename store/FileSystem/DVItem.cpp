/*
 * Gives the items of the volume tree their links, display paths, lookups, merge of server values
 * and sweep after a listing. A link is stored on one side only, in the child, cache record or
 * upload record, so following it the other way is a fetch from the context. A listing works by
 * marks: the reverse methods flip them, and removeSelectedChildren later deletes marked children
 * that have no path and hold nothing unsent. Transient flags take another route: they live in a
 * table of the persistent store under the item's object ID key, and are read as a snapshot and
 * written through a change function.
 */
#include "store/FileSystem/DVItem.h"

#include "platform/Log.h"
#include "session/Descriptor.h"
#include "store/DVBadgeSink.h"
#include "store/DVItemManager.h"
#include "store/DVItemName.h"
#include "store/DVManagedObjectContext.h"
#include "store/DVPersistentStore.h"
#include "store/PathComponents.h"
#include "store/UnsentContent.h"
#include "store/FileSystem/DVFileCache.h"
#include "store/FileSystem/DVFileUpload.h"

namespace {

// Deeper than any real tree; a longer chain of parents is a cycle.
constexpr int maximumDepth = 4096;

} // namespace

// Runs the change on the shared state filed under this item's key. An item without a context has
// no store to reach, so the change is dropped silently. The template's body is in this .cpp, so a
// subclass defined elsewhere cannot instantiate it.
template <typename Change> void DVItem::changeTransientState(Change change)
{
    if (const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext())
        context->persistentStore()->transientFlags().change(objectID().key(), change);
}

// The two values must be written together: fetchChildWithName matches on nameKey alone, so setting
// "name" directly would leave the item findable only under its former name.
void DVItem::setName(const QString& name)
{
    setValueForKey(QStringLiteral("name"), name);
    setValueForKey(QStringLiteral("nameKey"), DVItemName::nameKey(name));
}

std::shared_ptr<DVItem> DVItem::parent() const
{
    // The cast yields null when the related object is not a DVItem, so callers have one case to
    // handle for "no parent".
    return std::dynamic_pointer_cast<DVItem>(relatedObject(QStringLiteral("parent")));
}

void DVItem::setParent(const std::shared_ptr<DVItem>& parent)
{
    setRelatedObject(QStringLiteral("parent"), parent);
}

// Fetches anew on each call, so keep the result when going over it more than once. An empty list
// can also mean that the item is deleted or has no context, not just that the folder is empty.
DVItemList DVItem::child() const
{
    const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext();
    if (!context || isDeleted())
        return {};
    return context->fetch<DVItem>(DVFetchRequest(QStringLiteral("DVItem")).where(QStringLiteral("parent"), objectID().key()));
}

DVItemList DVItem::childFolders() const
{
    const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext();
    if (!context || isDeleted())
        return {};
    return context->fetch<DVItem>(DVFetchRequest(QStringLiteral("DVItem"))
                                      .where(QStringLiteral("parent"), objectID().key())
                                      .where(QStringLiteral("isDir"), true));
}

// Can be const because the link is the child's "parent" value and nothing of this item is written.
// The casts are there since setParent takes a non-const pointer.
void DVItem::addChildObject(const std::shared_ptr<DVItem>& item) const
{
    if (item)
        item->setParent(std::const_pointer_cast<DVItem>(std::static_pointer_cast<const DVItem>(shared_from_this())));
}

void DVItem::removeChildObject(const std::shared_ptr<DVItem>& item) const
{
    // Compares the stored parent key, which avoids loading the parent. An item that meanwhile
    // belongs to another folder keeps that parent.
    if (item && item->integerValue(QStringLiteral("parent")) == objectID().key())
        item->setParent(nullptr);
}

std::shared_ptr<DVFileCache> DVItem::dvFileCache() const
{
    const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext();
    if (!context || isDeleted())
        return nullptr;
    const auto caches = context->fetch<DVFileCache>(
        DVFetchRequest(QStringLiteral("DVFileCache")).where(QStringLiteral("dvItem"), objectID().key()).setFetchLimit(1));
    return caches.isEmpty() ? nullptr : caches.first();
}

// The old record is looked up and detached before the new one is linked. With both linked, the
// fetch limited to one record in dvFileCache could return either. Passing null only detaches; the
// old record is not deleted here.
void DVItem::setDvFileCache(const std::shared_ptr<DVFileCache>& cache)
{
    const std::shared_ptr<DVFileCache> old = dvFileCache();
    if (old && old != cache)
        old->setDvItem(nullptr);
    if (cache)
        cache->setDvItem(std::static_pointer_cast<DVItem>(shared_from_this()));
}

std::shared_ptr<DVFileUpload> DVItem::dvFileUpload() const
{
    const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext();
    if (!context || isDeleted())
        return nullptr;
    const auto uploads = context->fetch<DVFileUpload>(
        DVFetchRequest(QStringLiteral("DVFileUpload")).where(QStringLiteral("dvItem"), objectID().key()).setFetchLimit(1));
    return uploads.isEmpty() ? nullptr : uploads.first();
}

// Same order as setDvFileCache, for the same reason: at most one upload record may point at the
// item when dvFileUpload fetches with a limit of one.
void DVItem::setDvFileUpload(const std::shared_ptr<DVFileUpload>& upload)
{
    const std::shared_ptr<DVFileUpload> old = dvFileUpload();
    if (old && old != upload)
        old->setDvItem(nullptr);
    if (upload)
        upload->setDvItem(std::static_pointer_cast<DVItem>(shared_from_this()));
}

// Walks up to the root, prepending names: for "a.txt" in "Docs" below the root the list becomes
// "Docs", "a.txt" and the result "/Docs/a.txt". The root's own name is not used. A null string
// means the item is detached or its parents form a cycle, so callers test isNull().
QString DVItem::displayPath() const
{
    QStringList names;
    std::shared_ptr<const DVItem> item = std::static_pointer_cast<const DVItem>(shared_from_this());
    for (int depth = 0; item; ++depth) {
        if (depth > maximumDepth) {
            DV_WARRING(QStringLiteral(" %1 lies in a cycle of parents").arg(objectID().URIRepresentation()));
            return {};
        }
        const std::shared_ptr<DVItem> parent = item->parent();
        if (!parent) {
            // Only the root ends the walk with a path; a detached item has none.
            if (item->isRoot())
                break;
            return {};
        }
        names.prepend(item->name());
        item = parent;
    }
    QString path = QStringLiteral("/");
    for (const QString& name : std::as_const(names))
        path = PathComponents::stringByAppendingPathComponent(path, name);
    return path;
}

// The results are single bits, because reverseChildrenSelectionByType tests them against a mask.
// Here they follow from the flag; classes such as DVCategory (1), DVDirectory and DVFile (4)
// answer with constants instead.
quint64 DVItem::itemType() const
{
    const QString kind = flag();
    if (kind == DVItemFlagSyncFile || kind == DVItemFlagSyncDirectory || kind == DVItemFlagSyncEntry)
        return 2;
    if (kind == DVItemFlagSyncEntryVirtual)
        return 1;
    return 0;
}

std::shared_ptr<DVItem> DVItem::fetchChildWithName(const QString& name) const
{
    const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext();
    if (!context || isDeleted() || name.isEmpty())
        return nullptr;
    const auto children = context->fetch<DVItem>(DVFetchRequest(QStringLiteral("DVItem"))
                                                     .where(QStringLiteral("parent"), objectID().key())
                                                     .where(QStringLiteral("nameKey"), DVItemName::nameKey(name))
                                                     .setFetchLimit(1));
    return children.isEmpty() ? nullptr : children.first();
}

std::optional<QStringList> DVItem::namesBelow(const QString& basePath, const QString& displayPath)
{
    // A detached item has a null display path. Without this test two null paths would compare
    // equal below and count as the same item.
    if (basePath.isNull() || displayPath.isNull())
        return std::nullopt;
    // An empty list means "the base itself" and differs from std::nullopt, "not below it". This
    // comparison and the prefix test respect letter case, while the names returned are later
    // looked up by folded key.
    if (displayPath == basePath)
        return QStringList();
    // The path must continue the base path at a component boundary: "/A/BC" is not below "/A/B".
    const QString prefix = basePath.endsWith(QLatin1Char('/')) ? basePath : basePath + QLatin1Char('/');
    if (!displayPath.startsWith(prefix))
        return std::nullopt;
    const QStringList components = PathComponents::pathComponents(displayPath);
    const qsizetype start = PathComponents::pathComponents(basePath).size();
    QStringList names;
    for (qsizetype i = start; i < components.size(); ++i) {
        if (components.at(i).isEmpty())
            return std::nullopt;
        names << components.at(i);
    }
    return names;
}

std::shared_ptr<DVItem> DVItem::fetchSubItemWithDisplayPath(const QString& displayPath) const
{
    const std::optional<QStringList> names = namesBelow(this->displayPath(), displayPath);
    if (!names)
        return nullptr;
    std::shared_ptr<DVItem> item = std::const_pointer_cast<DVItem>(std::static_pointer_cast<const DVItem>(shared_from_this()));
    if (names->isEmpty())
        return item;
    const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext();
    if (!context || isDeleted())
        return nullptr;
    // One statement for the whole walk when the context allows it; else one fetch per level.
    if (const auto found = context->itemBelowWithNameKeys(objectID().key(), nameKeys(*names)))
        return std::dynamic_pointer_cast<DVItem>(*found);
    // Reached only when the context gave no answer at all; an answer holding null is final and has
    // already been returned. The loop ends at the first missing level, since item is then null.
    for (qsizetype i = 0; i < names->size() && item; ++i)
        item = item->fetchChildWithName(names->at(i));
    return item;
}

QStringList DVItem::nameKeys(const QStringList& names)
{
    QStringList keys;
    keys.reserve(names.size());
    for (const QString& name : names)
        keys << DVItemName::nameKey(name);
    return keys;
}

void DVItem::reverseChildrenSelection()
{
    // child() has just read every child afresh (with this context's changes on top).
    for (const std::shared_ptr<DVItem>& item : child()) {
        // Local items are never marked here, so this call alone cannot make them candidates for
        // the sweep. The mark is flipped, not set: a second call over the same children undoes the
        // first.
        if (item->itemType() == 4)
            continue;
        item->setSelected(!item->selected());
    }
}

void DVItem::reverseChildrenSelectionByType(quint64 mask)
{
    // child() has just read every child afresh (with this context's changes on top).
    reverseChildrenSelectionByType(mask, child());
}

void DVItem::reverseChildrenSelectionByType(quint64 mask, const DVItemList& children)
{
    for (const std::shared_ptr<DVItem>& item : children) {
        // With mask 3, type 2 passes (2 & ~3 is 0) and type 4 is skipped (4 & ~3 is 4). Type 0
        // passes with every mask. Mask 0 needs its own test, as it would otherwise let only type 0
        // through.
        if (item->isDeleted() || (mask != 0 && (item->itemType() & ~mask) != 0))
            continue;
        item->setSelected(!item->selected());
    }
}

bool DVItem::removeSelectedChildren()
{
    return removeSelectedChildren(child());
}

// A child goes only if it is marked, has a null path and holds nothing unsent; the path is tested
// both before and after the refresh. A failed save does not end the loop: the remaining children
// are still handled and the result is false.
bool DVItem::removeSelectedChildren(const DVItemList& children)
{
    const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext();
    if (!context)
        return false;
    bool saved = true;
    for (const std::shared_ptr<DVItem>& item : children) {
        if (!item->selected() || !item->path().isNull() || item->isDeleted())
            continue;
        // What another thread saved since the children were read decides (an upload that began, a path
        // the item got): the item is read again, its mark kept.
        context->refreshObject(item, true);
        if (item->isDeleted() || !item->path().isNull())
            continue;
        // A listing that no longer names an item must not take content that is still to be sent.
        if (item->holdsUnsentContent()) {
            DV_WARRING(QStringLiteral(" %1 is no longer listed but holds content not yet uploaded; it stays")
                           .arg(item->displayPath()));
            continue;
        }
        // Must come before the removal, while the item still has the parent and display path from
        // which its ancestors are found.
        if (ifTheLastEndSyncing(item, children))
            changeAllParentDirBackup(item);
        if (DVItemManager* manager = context->itemManager()) {
            // The removal stands on the left of && on purpose: with saved first, one failure would
            // short-circuit the removal of all later children.
            saved = manager->removeItem(item) && saved;
        } else {
            context->deleteObject(item);
            saved = context->save() && saved;
        }
    }
    return saved;
}

// Works on the item passed in, not on this one. A display path such as "/Docs/Sub/a.txt" counts
// four components with the leading "/", so the loop runs for 4 and 3 and reaches "Sub" and "Docs"
// but not the root. The states are only set here; saving is left to the caller, while the badges
// go out at once.
void DVItem::changeAllParentDirBackup(const std::shared_ptr<DVItem>& item)
{
    if (!item)
        return;
    qsizetype levels = PathComponents::pathComponents(item->displayPath()).size();
    std::shared_ptr<DVItem> current = item;
    while (levels > 2) {
        const std::shared_ptr<DVItem> parent = current->parent();
        if (!parent)
            break;
        parent->setSyncState(3);
        DVBadgeSink::current()->tellFinderSyncTheFileBadgeWithBadge(parent->displayPath(), DVBadgeLocal);
        current = parent;
        --levels;
    }
}

// Asks whether anything else in the folder is still busy. If "a" is in state 3 and "b" in state 2,
// the answer is false for "a" but true for "b", whose own state does not count. Deleted entries
// are passed over because the sweep's list still holds children it has just removed.
bool DVItem::ifTheLastEndSyncing(const std::shared_ptr<DVItem>& item, const DVItemList& parentDirectory) const
{
    const QString itemPath = item ? item->displayPath() : QString();
    for (const std::shared_ptr<DVItem>& other : parentDirectory) {
        if (!other || other->isDeleted())
            continue;
        const QString otherPath = other->displayPath();
        if (otherPath.isNull() || otherPath == itemPath)
            continue;
        if (other->syncState() == 2 || other->syncState() == 4)
            return false;
    }
    return true;
}

// Null strings and zero numbers count as "not sent" and leave the stored value alone. The flag is
// read but not set here, so a new library needs its flag before this call to get its name from
// docname.
void DVItem::updateByDescriptor(const QVariantMap& descriptor)
{
    // Only what differs from the item is set: a listing that brings nothing new leaves it unchanged.
    const auto take = [this](const QString& key, const QVariant& value) { setValueForKeyIfDifferent(key, value); };
    // Also compares the stored key, so an item whose name is right but whose nameKey is missing or
    // outdated is written again and can be found by name.
    const auto takeName = [&](const QString& name) {
        if (name != this->name() || valueForKey(QStringLiteral("nameKey")).toString() != DVItemName::nameKey(name))
            setName(name);
    };
    const QString name = Descriptor::name(descriptor);
    if (!name.isNull()) {
        if (DVItemName::isAcceptableServerName(name))
            takeName(name);
        else
            DV_WARRING(QStringLiteral(" the server name \"%1\" is not taken for %2").arg(name, objectID().URIRepresentation()));
    }
    const qint64 rights = Descriptor::attrbute(descriptor);
    if (rights != 0)
        take(QStringLiteral("attrbute"), rights);
    const QString identifier = Descriptor::identifier(descriptor);
    if (!identifier.isNull())
        take(QStringLiteral("identifier"), identifier);
    const qint64 size = Descriptor::size(descriptor);
    if (size != 0) {
        take(QStringLiteral("size"), size);
        // A size of -1 marks a folder. isDir is only ever switched on here; another size does not
        // clear it.
        if (this->size() == -1)
            take(QStringLiteral("isDir"), true);
    }
    // The client time only moves forward, by whole seconds.
    const qint64 clientTime = Descriptor::clientTime(descriptor);
    // A stored 7200000 and a new 7900000 both lie in second 7, so nothing is taken; 8000000 would
    // be. modifiedTime below has no such rule and may also go back.
    if (clientTime != 0 && this->clientTime() / 1000000 < clientTime / 1000000)
        take(QStringLiteral("clientTime"), clientTime);
    const qint64 modifiedTime = Descriptor::modifiedTime(descriptor);
    if (modifiedTime != 0)
        take(QStringLiteral("modifiedTime"), modifiedTime);
    const QString docname = Descriptor::docname(descriptor);
    if (!docname.isNull())
        take(QStringLiteral("docname"), docname);
    // The revision is "rev" when the server sends one, else "otag".
    const QString otag = Descriptor::otag(descriptor);
    if (!otag.isNull()) {
        take(QStringLiteral("otag"), otag);
        take(QStringLiteral("rev"), otag);
    }
    // Has to follow the otag step, which also writes "rev": when the server sends both, the later
    // write wins.
    const QString rev = Descriptor::rev(descriptor);
    if (!rev.isNull())
        take(QStringLiteral("rev"), rev);
    // A library is named after the last component of its docname, so "/x/Team" gives "Team". This
    // runs after the general name step and therefore overrides it.
    if (flag() == DVItemFlagSyncEntry) {
        const QString last = PathComponents::lastPathComponent(docname);
        if (DVItemName::isAcceptableServerName(last))
            takeName(last);
        else if (!docname.isNull())
            DV_WARRING(QStringLiteral(" the library name \"%1\" is not taken for %2").arg(docname, objectID().URIRepresentation()));
    }
}

void DVItem::setItemFlag(const QString& flag, bool isDir, bool isTemp)
{
    setFlag(flag);
    setIsDir(isDir);
    setTemp(isTemp);
}

// Integer division drops the fraction: 1999999 microseconds become second 1.
QDateTime DVItem::timestampToTime(qint64 microseconds)
{
    return QDateTime::fromSecsSinceEpoch(microseconds / 1000000, Qt::UTC);
}

// Tests the item itself first and reads children only if that finds nothing, as each level costs a
// fetch. One unsent item anywhere below is enough to keep the whole folder from the sweep.
bool DVItem::holdsUnsentContent() const
{
    if (path() == DVItemPathLocal)
        return true;
    // Made on the volume and kept only here (the category's ".localized" folder is not such an item).
    if (itemType() == 4 && temp())
        return true;
    if (UnsentContent::holdsUnsentContent(*this))
        return true;
    for (const std::shared_ptr<DVItem>& item : child()) {
        if (item->holdsUnsentContent())
            return true;
    }
    return false;
}

// Returns a copy, so changing the result has no effect on the shared state; use
// changeTransientState for that. Without a context the answer is a default state.
DVItemTransientState DVItem::transientState() const
{
    const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext();
    return context ? context->persistentStore()->transientFlags().state(objectID().key()) : DVItemTransientState();
}

// Each getter takes its own snapshot, so two calls in a row can reflect different moments when
// another thread writes in between. Each setter changes its one field and leaves the others as
// they are.
bool DVItem::bDownloadError() const { return transientState().bDownloadError; }
void DVItem::setBDownloadError(bool v) { changeTransientState([v](DVItemTransientState& s) { s.bDownloadError = v; }); }
bool DVItem::beenListed() const { return transientState().beenListed; }
void DVItem::setBeenListed(bool v) { changeTransientState([v](DVItemTransientState& s) { s.beenListed = v; }); }
bool DVItem::ifDownload() const { return transientState().ifDownload; }
void DVItem::setIfDownload(bool v) { changeTransientState([v](DVItemTransientState& s) { s.ifDownload = v; }); }
QVariantMap DVItem::downloadDic() const { return transientState().downloadDic; }
// Leaves downloadRev and ifDownload untouched. To store a request that heldDownloadRequest can
// match to a revision, use setHeldDownloadRequest.
void DVItem::setDownloadDic(const QVariantMap& v) { changeTransientState([&v](DVItemTransientState& s) { s.downloadDic = v; }); }
bool DVItem::bFileOpenedBySelf() const { return transientState().bFileOpenedBySelf; }
void DVItem::setBFileOpenedBySelf(bool v) { changeTransientState([v](DVItemTransientState& s) { s.bFileOpenedBySelf = v; }); }

DVItem::SessionTimes DVItem::sessionTimes() const
{
    // One snapshot serves all three times, so they come from the same state.
    const DVItemTransientState state = transientState();
    return {state.sessionAccessed, state.sessionModified, state.sessionChanged};
}

// std::nullopt keeps a time, whereas 0 is a value and resets it to "none". The old values are read
// inside the change, from the state being changed.
void DVItem::noteSessionTimes(std::optional<qint64> accessed, std::optional<qint64> modified, std::optional<qint64> changed)
{
    changeTransientState([&](DVItemTransientState& s) {
        s.sessionAccessed = accessed.value_or(s.sessionAccessed);
        s.sessionModified = modified.value_or(s.sessionModified);
        s.sessionChanged = changed.value_or(s.sessionChanged);
    });
}

// Judges flag, request and revision from a single snapshot; separate getter calls could pair a
// request with the revision of another.
QVariantMap DVItem::heldDownloadRequest(const QString& rev) const
{
    const DVItemTransientState state = transientState();
    if (!state.ifDownload || state.downloadDic.isEmpty() || state.downloadRev != rev)
        return {};
    return state.downloadDic;
}

// Sets the three fields in one change, so a request is stored together with its revision. Dropping
// a request clears the revision too, leaving no stale one behind.
void DVItem::setHeldDownloadRequest(const QVariantMap& request, const QString& rev)
{
    changeTransientState([&](DVItemTransientState& s) {
        s.ifDownload = !request.isEmpty();
        s.downloadDic = request;
        s.downloadRev = request.isEmpty() ? QString() : rev;
    });
}
