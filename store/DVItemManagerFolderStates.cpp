// The folders' sync states follow what is really pending below them.
#include "store/DVItemManager.h"

#include "platform/Log.h"
#include "store/DVBadgeSink.h"
#include "store/DVFetchRequest.h"
#include "store/FileSystem/DVItem.h"

#include <vector>

namespace {

constexpr qint64 kInTransfer = 2;
constexpr qint64 kLocalCopy = 3;

} // namespace

void DVItemManager::settleFolderStatesFrom(const std::shared_ptr<DVItem>& folder, bool uploadEnded)
{
    const std::shared_ptr<DVManagedObjectContext> context = folder ? folder->managedObjectContext() : nullptr;
    if (!context)
        return;
    // The pending records are read from the store: this context's changes go there first.
    DVError error;
    if (context->hasChanges() && !context->save(&error))
        Log::write(QStringLiteral("ERROR: the folder states could not be settled: %1").arg(error.description()));
    std::vector<std::shared_ptr<DVItem>> chain;
    QList<qint64> keys;
    for (std::shared_ptr<DVItem> current = folder; current && current->parent(); current = current->parent()) {
        if (current->isDeleted())
            continue;
        chain.push_back(current);
        keys << current->objectID().key();
    }
    // A folder that still holds a pending file of its own keeps itself and every ancestor in transfer: the
    // common case while many files of a folder wait, answered without walking up from every pending record.
    const std::optional<bool> ownChildPending = keys.isEmpty() ? false : context->childHasUploadPending(keys.first(), &error);
    const std::optional<QSet<qint64>> pendingBelow =
        ownChildPending.value_or(false) ? std::optional<QSet<qint64>>(QSet<qint64>(keys.begin(), keys.end()))
                                        : context->itemsWithUploadPendingBelow(keys, &error);
    if (!pendingBelow) {
        Log::write(QStringLiteral("ERROR: the uploads below %1 could not be read: %2").arg(folder->displayPath(), error.description()));
        return;
    }
    bool changed = false;
    for (const std::shared_ptr<DVItem>& current : chain) {
        const bool pending = pendingBelow->contains(current->objectID().key());
        const qint64 state = current->syncState();
        const qint64 settled = pending ? kInTransfer : (state == kInTransfer || uploadEnded ? kLocalCopy : state);
        if (settled == state)
            continue;
        current->setSyncState(settled);
        changed = true;
        DVBadgeSink::current()->tellFinderSyncTheFileBadgeWithBadge(current->displayPath(),
                                                                    pending ? DVBadgeSyncing : DVBadgeLocal);
    }
    if (changed)
        saveContextAndChanges(context);
}

void DVItemManager::settleEveryFolderInTransfer()
{
    const std::shared_ptr<DVManagedObjectContext> context = submanagedObjectContext();
    if (!context)
        return;
    for (const std::shared_ptr<DVItem>& item :
         context->fetch<DVItem>(DVFetchRequest(QStringLiteral("DVItem")).where(QStringLiteral("syncState"), kInTransfer))) {
        if (item->isDir() || !item->child().isEmpty())
            settleFolderStatesFrom(item);
    }
}
