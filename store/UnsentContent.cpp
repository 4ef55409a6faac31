#include "store/UnsentContent.h"

#include "store/DVItemManager.h"
#include "store/DVManagedObjectContext.h"
#include "store/FileSystem/DVFileUpload.h"
#include "store/FileSystem/DVItem.h"

namespace UnsentContent {

bool holdsUnsentContent(const DVItem& item)
{
    const qint64 state = item.syncState();
    if (state == 2 || state == 4 || state == 5)
        return true;
    const std::shared_ptr<DVFileUpload> upload = item.dvFileUpload();
    return upload && !upload->isDeleted() && (upload->status() == 0 || upload->status() == 1);
}

bool holdsUnsentContent(const std::shared_ptr<DVItem>& item)
{
    return item && holdsUnsentContent(*item);
}

bool holdsUnsentContentNow(DVItemManager* store, const DVObjectID& item)
{
    const std::shared_ptr<DVManagedObjectContext> context = store ? store->submanagedObjectContext() : nullptr;
    const std::shared_ptr<DVItem> mine = context ? context->objectWithIDAs<DVItem>(item) : nullptr;
    if (!mine)
        return true;
    context->refreshObject(mine, true);
    if (const std::shared_ptr<DVFileUpload> upload = mine->dvFileUpload())
        context->refreshObject(upload, true);
    return holdsUnsentContent(*mine);
}

std::function<bool()> replaceCheckFor(const std::shared_ptr<DVItem>& item)
{
    const std::shared_ptr<DVManagedObjectContext> owner = item ? item->managedObjectContext() : nullptr;
    DVItemManager* store = owner ? owner->itemManager() : nullptr;
    const DVObjectID objectID = item ? item->objectID() : DVObjectID();
    return [store, objectID] { return !holdsUnsentContentNow(store, objectID); };
}

bool isPendingEdit(const DVFileUpload& record)
{
    if (record.status() != 0 || record.needUpload())
        return false;
    const std::shared_ptr<DVItem> item = record.dvItem();
    return item && item->syncState() != 2;
}

} // namespace UnsentContent
