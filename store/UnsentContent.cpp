#include "store/UnsentContent.h"

#include "store/DVItemManager.h"
#include "store/DVManagedObjectContext.h"
#include "store/FileSystem/DVFileUpload.h"
#include "store/FileSystem/DVItem.h"

namespace UnsentContent {

namespace {

// The item afresh from the store, in the calling thread's context, with its upload record.
std::shared_ptr<DVItem> freshItem(DVItemManager* store, const DVObjectID& item)
{
    const std::shared_ptr<DVManagedObjectContext> context = store ? store->submanagedObjectContext() : nullptr;
    const std::shared_ptr<DVItem> mine = context ? context->objectWithIDAs<DVItem>(item) : nullptr;
    if (!mine)
        return nullptr;
    context->refreshObject(mine, true);
    if (const std::shared_ptr<DVFileUpload> upload = mine->dvFileUpload())
        context->refreshObject(upload, true);
    return mine;
}

bool hasOpenUploadRecord(const DVItem& item)
{
    const std::shared_ptr<DVFileUpload> upload = item.dvFileUpload();
    return upload && !upload->isDeleted() && (upload->status() == 0 || upload->status() == 1);
}

} // namespace

bool holdsUnsentContent(const DVItem& item)
{
    return holdsUnsentContent(item, true);
}

bool holdsUnsentContent(const DVItem& item, bool mayHaveUploadRecord)
{
    const qint64 state = item.syncState();
    if (state == 2 || state == 4 || state == 5)
        return true;
    return mayHaveUploadRecord && hasOpenUploadRecord(item);
}

bool holdsUnsentContent(const std::shared_ptr<DVItem>& item)
{
    return item && holdsUnsentContent(*item);
}

bool holdsUnsentContentNow(DVItemManager* store, const DVObjectID& item)
{
    const std::shared_ptr<DVItem> mine = freshItem(store, item);
    return !mine || holdsUnsentContent(*mine);
}

std::function<bool()> replaceCheckFor(const std::shared_ptr<DVItem>& item)
{
    const std::shared_ptr<DVManagedObjectContext> owner = item ? item->managedObjectContext() : nullptr;
    DVItemManager* store = owner ? owner->itemManager() : nullptr;
    const DVObjectID objectID = item ? item->objectID() : DVObjectID();
    // The download began on a file without unsent content. What it finds at its end: an edit made
    // meanwhile always leaves an open upload record (or state 4 or 5); a bare "in transfer" is the mark
    // the whole-file download puts on its own item.
    return [store, objectID] {
        const std::shared_ptr<DVItem> now = freshItem(store, objectID);
        if (!now)
            return false;
        const qint64 state = now->syncState();
        return state != 4 && state != 5 && !hasOpenUploadRecord(*now);
    };
}

bool isPendingEdit(const DVFileUpload& record)
{
    if (record.status() != 0 || record.needUpload())
        return false;
    const std::shared_ptr<DVItem> item = record.dvItem();
    return item && item->syncState() != 2;
}

} // namespace UnsentContent
