/*
 * Links a cache record to its item; a missing or differently typed related object reads as
 * nullptr.
 */
#include "store/FileSystem/DVFileCache.h"

#include "store/FileSystem/DVItem.h"

std::shared_ptr<DVItem> DVFileCache::dvItem() const
{
    return std::dynamic_pointer_cast<DVItem>(relatedObject(QStringLiteral("dvItem")));
}

void DVFileCache::setDvItem(const std::shared_ptr<DVItem>& item) { setRelatedObject(QStringLiteral("dvItem"), item); }
