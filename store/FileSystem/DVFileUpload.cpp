/*
 * Links an upload record to its item; a missing or differently typed related object reads as
 * nullptr.
 */
#include "store/FileSystem/DVFileUpload.h"

#include "store/FileSystem/DVItem.h"

std::shared_ptr<DVItem> DVFileUpload::dvItem() const
{
    return std::dynamic_pointer_cast<DVItem>(relatedObject(QStringLiteral("dvItem")));
}

void DVFileUpload::setDvItem(const std::shared_ptr<DVItem>& item) { setRelatedObject(QStringLiteral("dvItem"), item); }
