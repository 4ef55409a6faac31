#include "store/UnsentContent.h"

#include "store/FileSystem/DVFileUpload.h"
#include "store/FileSystem/DVItem.h"

namespace UnsentContent {

bool holdsUnsentContent(const std::shared_ptr<DVItem>& item)
{
    if (!item)
        return false;
    const qint64 state = item->syncState();
    if (state == 2 || state == 4 || state == 5)
        return true;
    const std::shared_ptr<DVFileUpload> upload = item->dvFileUpload();
    return upload && (upload->status() == 0 || upload->status() == 1);
}

} // namespace UnsentContent
