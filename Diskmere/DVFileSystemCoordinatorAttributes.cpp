// Attributes of the volume's items: the attributes of the item's cache path, corrected for server items
// from their record (server dates, the server size of a file not downloaded yet, read-only files).
#include "Diskmere/DVFileSystemCoordinator.h"

#include "platform/FileAttributes.h"
#include "store/DVBackupManager.h"
#include "store/DVItemManager.h"

namespace {

constexpr int kReadOnlyMode = 0400;
constexpr int kWritableMode = 0644;
const QString kArchiveCategoryPrefix = QStringLiteral("/ArchiveLibraries.localized");

} // namespace

std::optional<QVariantMap> DVFileSystemCoordinator::attributesOfItemAtPath(const QString& path, FileSystemError* error)
{
    const std::shared_ptr<DVItem> item = itemManager_ ? itemManager_->itemWithDisplayPath(path) : nullptr;
    if (!item)
        return std::nullopt;
    FileSystemError failure;
    QVariantMap answer = FileAttributes::attributesOfItemAtPath(item->backupPath(), &failure).value_or(QVariantMap());
    answer.insert(NSFileGroupOwnerAccountName, QStringLiteral("wheel"));
    if (item->entityName() == QLatin1String("DVItem")) {
        if (item->isDir() && item->modifiedTime() > 0)
            answer.insert(NSFileModificationDate, DVItem::timestampToTime(item->modifiedTime()));
        else if (!item->timeStamp() && item->clientTime() > 0)
            answer.insert(NSFileModificationDate, DVItem::timestampToTime(item->clientTime()));
        const bool isFile = !item->valueForKey(QStringLiteral("isDir")).isNull() && !item->isDir();
        if (isFile && !failure.isNull() && item->syncState() != 4 && item->syncState() != 5) {
            // The cache file went away (a clean-up, a removal by hand): the file is still on the server
            // and shows as such; the next open makes a new cache file and fetches its blocks again.
            failure = FileSystemError();
            answer.insert(NSFileType, NSFileTypeRegular);
            answer.insert(NSFilePosixPermissions, kWritableMode);
            answer.insert(NSFileSize, item->size());
        }
        if (isFile) {
            if (answer.value(NSFileSize).toLongLong() == 0 && item->size() > 0 && item->syncState() != 3)
                answer.insert(NSFileSize, item->size());
            if ((item->attrbute() & 0x1) || (path.startsWith(kArchiveCategoryPrefix) && item->syncState() != 4)) {
                answer.insert(NSFilePosixPermissions, kReadOnlyMode);
            } else if (answer.value(NSFilePosixPermissions).toInt() == kReadOnlyMode) {
                answer.insert(NSFilePosixPermissions, kWritableMode);
                failure = FileSystemError();
                FileAttributes::setAttributesOfItemAtPath(answer, item->backupPath(), &failure);
            }
        }
    }
    if (error)
        *error = failure;
    return answer;
}

std::optional<QVariantMap> DVFileSystemCoordinator::fileSystemAttribute() const
{
    // The volume's space is the space of the disk that holds the cache.
    const QString path = backupManager_ ? backupManager_->path() : QStringLiteral("/");
    return FileAttributes::attributesOfFileSystemForPath(path);
}

QString DVFileSystemCoordinator::backupPathWithDisplayPath(const QString& path)
{
    const std::shared_ptr<DVItem> item = itemManager_ ? itemManager_->itemWithDisplayPath(path) : nullptr;
    return item ? item->backupPath() : QString();
}
