// Attributes of the volume's items: the attributes of the item's cache path, corrected for server items
// from their record (server dates, the server size of a file not downloaded yet, read-only files); the
// setting of attributes and the exchange of file contents, both on the cache files.
#include "Diskmere/DVFileSystemCoordinator.h"

#include "cache/DVBackupManager.h"
#include "cache/DVBlockBitmap.h"
#include "cache/DVBlockCache.h"
#include "cache/DVFileHandle.h"
#include "platform/FileAttributes.h"
#include "platform/Log.h"
#include "store/DVItemManager.h"
#include "store/DVItemName.h"
#include "store/FileSystem/DVFileUpload.h"
#include "store/FileSystem/DVItem.h"
#include "store/PathComponents.h"
#include "store/UnsentContent.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace {

constexpr int kReadOnlyMode = 0400;
constexpr int kWritableMode = 0644;
constexpr int kCacheFileMode = 0600; // as the cache folders make their files
const QString kArchiveCategoryPrefix = QStringLiteral("/ArchiveLibraries.localized");

// The error of a failed file call: its errno, or EIO when the call left none.
FileSystemError lastFileError(const QString& what, const QString& detail)
{
    const int code = errno != 0 ? errno : EIO;
    return FileSystemError::posix(code, QStringLiteral("%1: %2").arg(what, detail));
}

bool emptiedByTheUser(const std::shared_ptr<DVItem>& item, bool mayHaveCacheRecord)
{
    const std::shared_ptr<DVFileCache> cache = mayHaveCacheRecord ? item->dvFileCache() : nullptr;
    if (!cache || cache->cRev() != item->rev())
        return false;
    const std::optional<QByteArray> bits = DVBlockBitmap::read(cache->bitmap());
    return bits && bits->isEmpty();
}

bool hasOpenUpload(const std::shared_ptr<DVItem>& item, bool mayHaveUploadRecord)
{
    const std::shared_ptr<DVFileUpload> upload = mayHaveUploadRecord ? item->dvFileUpload() : nullptr;
    return upload && (upload->status() == 0 || upload->status() == 1);
}

} // namespace

std::optional<QVariantMap> DVFileSystemCoordinator::attributesOfItemAtPath(const QString& path, FileSystemError* error)
{
    // The lookup also tells whether the item has records at all, so that a file never opened nor edited
    // costs the lookup and the stat of its cache file alone.
    DVItemRecordsSeen records;
    const std::shared_ptr<DVItem> item = itemWithDisplayPathListingFolders(path, &records);
    if (!item)
        return std::nullopt;
    return attributesOfItem(item, path, records, error);
}

QList<std::optional<QVariantMap>> DVFileSystemCoordinator::attributesOfListedItems(const QString& folderPath,
                                                                                 const QStringList& names,
                                                                                 const DVItemList& items)
{
    QList<std::optional<QVariantMap>> answers(names.size());
    const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext();
    const std::shared_ptr<DVItem> folder = items.isEmpty() ? nullptr : items.first()->parent();
    if (!context || !folder)
        return answers;
    // A lookup of a name finds the folder's first child of the folded name, by key: so does this.
    DVItemList byKey = items;
    std::sort(byKey.begin(), byKey.end(), [](const auto& a, const auto& b) { return a->objectID().key() < b->objectID().key(); });
    QHash<QString, std::shared_ptr<DVItem>> byNameKey;
    byNameKey.reserve(byKey.size());
    for (const std::shared_ptr<DVItem>& item : std::as_const(byKey)) {
        const QString nameKey = item->valueForKey(QStringLiteral("nameKey")).toString();
        if (!byNameKey.contains(nameKey))
            byNameKey.insert(nameKey, item);
    }
    // What the lookups would learn of each child's records, for all of them at once.
    const std::optional<QHash<qint64, DVItemRecordsSeen>> records = context->recordsSeenOfChildren(folder->objectID().key());
    for (qsizetype number = 0; number < names.size(); ++number) {
        const std::shared_ptr<DVItem> item = byNameKey.value(DVItemName::nameKey(names.at(number)));
        if (!item || item->isDeleted())
            continue;
        const DVItemRecordsSeen seen = records ? records->value(item->objectID().key()) : DVItemRecordsSeen();
        answers[number] = attributesOfItem(item, PathComponents::stringByAppendingPathComponent(folderPath, names.at(number)),
                                           seen, nullptr);
    }
    return answers;
}

std::optional<QVariantMap> DVFileSystemCoordinator::attributesOfItem(const std::shared_ptr<DVItem>& item, const QString& path,
                                                                     const DVItemRecordsSeen& records, FileSystemError* error)
{
    FileSystemError failure;
    QVariantMap answer = FileAttributes::attributesOfItemAtPath(item->backupPath(), &failure).value_or(QVariantMap());
    if (!failure.isNull() && forgetLocalFileWithoutContent(item)) {
        if (error)
            *error = FileSystemError::posix(ENOENT, QStringLiteral("%1 lost its content").arg(path));
        return std::nullopt;
    }
    answer.insert(NSFileGroupOwnerAccountName, QStringLiteral("wheel"));
    if (item->entityName() == QLatin1String("DVItem")) {
        const bool isFile = !item->valueForKey(QStringLiteral("isDir")).isNull() && !item->isDir();
        // A file whose cache holds the user's edit shows when it was last written, not the server's time.
        const bool showsEditTime = isFile && UnsentContent::holdsUnsentContent(*item, records.mayHaveUploadRecord);
        if (item->isDir() && item->modifiedTime() > 0)
            answer.insert(NSFileModificationDate, DVItem::timestampToTime(item->modifiedTime()));
        else if (!item->timeStamp() && item->clientTime() > 0 && !showsEditTime)
            answer.insert(NSFileModificationDate, DVItem::timestampToTime(item->clientTime()));
        if (isFile && !failure.isNull() && item->syncState() != 4 && item->syncState() != 5) {
            // The cache file went away (a clean-up, a removal by hand): the file is still on the server
            // and shows as such; the next open makes a new cache file and fetches its blocks again.
            failure = FileSystemError();
            answer.insert(NSFileType, NSFileTypeRegular);
            answer.insert(NSFilePosixPermissions, kCacheFileMode);
            answer.insert(NSFileSize, item->size());
        }
        if (isFile) {
            // An empty cache file stands for a file not fetched yet, unless the user emptied it: then its
            // bitmap, at the item's revision, has no block either, or an upload of the user's content runs
            // or waits (the item's size is then that of an upload, not of the file).
            // A file held open by a handle that wrote or cut it is as long as its cache file.
            if (answer.value(NSFileSize).toLongLong() == 0 && item->size() > 0 && item->syncState() != 3
                && !emptiedByTheUser(item, records.mayHaveCacheRecord) && !hasOpenUpload(item, records.mayHaveUploadRecord)
                && !DVFileHandle::isWrittenOpenPath(item->backupPath()))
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
    showSessionTimes(item, &answer);
    if (answer.value(NSFileType) == NSFileTypeDirectory) {
        // "." and the entry in its parent, and the ".." of each subfolder, as local file systems count.
        answer.insert(NSFileReferenceCount, 2 + qint64(item->childFolders().size()));
    }
    if (error)
        *error = failure;
    return answer;
}

void DVFileSystemCoordinator::showSessionTimes(const std::shared_ptr<DVItem>& item, QVariantMap* answer)
{
    const DVItem::SessionTimes times = item->sessionTimes();
    if (times.modified != 0)
        FileAttributes::insertDate(answer, NSFileModificationDate, times.modified);
    if (times.accessed != 0)
        FileAttributes::insertDate(answer, kGMUserFileSystemFileAccessDateKey, times.accessed);
    const std::optional<qint64> changed = FileAttributes::nanosecondsOf(*answer, kGMUserFileSystemFileChangeDateKey);
    if (times.changed != 0 && (!changed || *changed < times.changed))
        FileAttributes::insertDate(answer, kGMUserFileSystemFileChangeDateKey, times.changed);
}

qint64 DVFileSystemCoordinator::nowInNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void DVFileSystemCoordinator::noteNamesChangedAtPath(const QString& path, bool itemChanged)
{
    if (!itemManager_)
        return;
    const qint64 now = nowInNanoseconds();
    if (const std::shared_ptr<DVItem> folder = itemManager_->itemWithDisplayPath(PathComponents::stringByDeletingLastPathComponent(path)))
        folder->noteSessionTimes(std::nullopt, now, now);
    if (itemChanged)
        if (const std::shared_ptr<DVItem> item = itemManager_->itemWithDisplayPath(path))
            item->noteSessionTimes(std::nullopt, std::nullopt, now);
    invalidateKernelCacheOfPaths({PathComponents::stringByDeletingLastPathComponent(path)});
}

bool DVFileSystemCoordinator::setAttributesOfItemAtPath(const QVariantMap& attributes, const QString& path,
                                                        DVFileHandle* handle, FileSystemError* error)
{
    std::shared_ptr<DVItem> item = itemWithDisplayPathListingFolders(path);
    if (!item)
        return false;
    // The cache files are the user's own: an owner change is refused, the user's own ids change nothing.
    QVariantMap others = attributes;
    if (!acceptsOwnerChange(others, error))
        return false;
    if (attributes.contains(NSFileSize)) {
        if (!truncateFileAtPath(path, handle, attributes.value(NSFileSize).toLongLong(), error))
            return false;
        invalidateKernelCacheOfPaths({path});
    }
    others.remove(NSFileSize);
    if (item->isDir()) {
        // A folder's dates are not the server's to keep, nor its cache folder's to show: they are kept
        // for the session.
        const std::optional<qint64> accessed = FileAttributes::nanosecondsOf(others, kGMUserFileSystemFileAccessDateKey);
        const std::optional<qint64> modified = FileAttributes::nanosecondsOf(others, NSFileModificationDate);
        for (const QString& key : {kGMUserFileSystemFileAccessDateKey, NSFileModificationDate, kFileAccessNanosecondsKey,
                                   kFileModificationNanosecondsKey})
            others.remove(key);
        item->noteSessionTimes(accessed, modified, nowInNanoseconds());
        invalidateKernelCacheOfPaths({path});
    } else if (!others.isEmpty()) {
        item->noteSessionTimes(std::nullopt, std::nullopt, nowInNanoseconds());
    }
    if (!others.isEmpty() && !restoreCacheFile(path, &item)) {
        if (error)
            *error = FileSystemError::posix(EIO, QStringLiteral("no cache file for %1").arg(path));
        return false;
    }
    if (others.contains(kGMUserFileSystemFileFlagsKey)
        && !FileAttributes::setFileFlags(item->backupPath(), others.value(kGMUserFileSystemFileFlagsKey).toUInt(), error))
        return false;
    const bool done = FileAttributes::setAttributesOfItemAtPath(others, item->backupPath(), error);
    if (done && !others.isEmpty())
        invalidateKernelCacheOfPaths({path});
    return done;
}

bool DVFileSystemCoordinator::forgetLocalFileWithoutContent(const std::shared_ptr<DVItem>& item)
{
    // A file never sent to the server lives in its cache file alone: once that is gone (an earlier
    // clean-up took it, a removal by hand), nothing can bring the content back, and the item would only
    // answer errors. It goes, as a removal would take it.
    if (!item->isKindOfEntity(QStringLiteral("DVFile")) || item->backupPath().isEmpty() || QFileInfo::exists(item->backupPath()))
        return false;
    Log::write(QStringLiteral("WARRING: the local file %1 has lost its content; it is gone").arg(item->displayPath()));
    const QString path = item->displayPath();
    removeItemLocally(item);
    invalidateKernelCacheOfPaths({path, PathComponents::stringByDeletingLastPathComponent(path)});
    return true;
}

bool DVFileSystemCoordinator::acceptsOwnerChange(QVariantMap& attributes, FileSystemError* error)
{
    const std::pair<const QString&, qint64> owners[] = {{NSFileOwnerAccountID, qint64(::getuid())},
                                                        {NSFileGroupOwnerAccountID, qint64(::getgid())}};
    for (const auto& [key, own] : owners) {
        if (attributes.contains(key) && attributes.take(key).toLongLong() != own) {
            if (error)
                *error = FileSystemError::posix(EPERM, QStringLiteral("the volume's items keep their owner"));
            return false;
        }
    }
    return true;
}

bool DVFileSystemCoordinator::restoreCacheFile(const QString& path, std::shared_ptr<DVItem>* item)
{
    const bool isFile = !(*item)->valueForKey(QStringLiteral("isDir")).isNull() && !(*item)->isDir();
    if (!isFile || QFileInfo::exists((*item)->backupPath()))
        return true;
    // A clean-up took the cache file away: it is made again as an open would make it.
    const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext();
    if (!context)
        return false;
    context->performBlockAndWait([&] {
        FileSystemError ignored;
        if (const std::shared_ptr<DVFileHandle> handle = openFileAtPath1(path, 2, &ignored))
            handle->closeFile();
    });
    saveContext(context);
    *item = itemManager_->itemWithDisplayPath(path);
    return *item && QFileInfo::exists((*item)->backupPath());
}

bool DVFileSystemCoordinator::exchangeDataAtPath(const QString& path, const QString& otherPath, FileSystemError* error)
{
    const std::shared_ptr<DVItem> item = itemAtPathInThisContext(path);
    const std::shared_ptr<DVItem> other = itemAtPathInThisContext(otherPath);
    if (!item || !(item->attrbute() & kReplaceRight)) {
        if (error)
            *error = FileSystemError::posix(EACCES);
        return false;
    }
    if (!other) {
        if (error)
            *error = FileSystemError::posix(ENOENT);
        return false;
    }
    // A safe save removes the file and puts the new content in its place: a delayed server delete of
    // the item is called off, the item lives on with the new content.
    cancelDelayedRemovalOf(item);
    errno = 0;
    QFile source(other->backupPath());
    if (!source.open(QIODevice::ReadOnly)) {
        if (error)
            *error = lastFileError(QStringLiteral("read"), other->backupPath());
        return false;
    }
    const qint64 size = source.size();
    bool readFailed = false;
    // The new content replaces the old in one step: a program reading the file sees one or the other.
    // Every block of it is the user's from then on.
    const bool written = DVBlockCache::exchangeContents(item, [&] {
        uchar* mapped = size > 0 ? source.map(0, size) : nullptr;
        const QByteArray content = mapped || size == 0 ? QByteArray() : source.readAll();
        if (!mapped && size > 0 && content.size() != size) {
            readFailed = true;
            return false;
        }
        QSaveFile target(item->backupPath());
        const bool done = target.open(QIODevice::WriteOnly)
            && target.write(mapped ? reinterpret_cast<const char*>(mapped) : content.constData(), size) == size
            && target.commit();
        if (mapped)
            source.unmap(mapped);
        return done;
    });
    if (!written) {
        if (error)
            *error = readFailed ? lastFileError(QStringLiteral("read"), other->backupPath())
                                : lastFileError(QStringLiteral("write"), item->backupPath());
        return false;
    }
    if (item->flag() == DVItemFlagSyncFile || item->flag() == DVItemFlagSyncEntry) {
        if (!uploadFile1(item, true))
            Log::write(QStringLiteral("ERROR: the new content of %1 was not handed to the upload path").arg(path));
    }
    return true;
}

bool DVFileSystemCoordinator::validateName(const QString& name)
{
    for (const QChar letter : name) {
        if (QStringLiteral("samesting").contains(letter, Qt::CaseInsensitive))
            return false;
    }
    return true;
}

std::optional<QVariantMap> DVFileSystemCoordinator::fileSystemAttribute() const
{
    // The volume's space is the space of the disk that holds the cache.
    const QString path = backupManager_ ? backupManager_->path() : QStringLiteral("/");
    return FileAttributes::attributesOfFileSystemForPath(path);
}

QString DVFileSystemCoordinator::backupPathWithDisplayPath(const QString& path)
{
    const std::shared_ptr<DVItem> item = itemWithDisplayPathListingFolders(path);
    return item ? item->backupPath() : QString();
}

QString DVFileSystemCoordinator::restoredBackupPathWithDisplayPath(const QString& path)
{
    std::shared_ptr<DVItem> item = itemWithDisplayPathListingFolders(path);
    return item && restoreCacheFile(path, &item) ? item->backupPath() : QString();
}
