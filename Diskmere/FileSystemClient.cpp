/*
 * Answers the file calls of the mounted volume by passing names, folders and store changes to the
 * coordinator, and by doing the byte work itself on the descriptor of an open cache file. Open and
 * create hand back a DVFileHandle as the user data, which read, write, preallocate and release get
 * again and cast back. Calls that change names or content hold the coordinator's operation section
 * or run through callWithListingsFetchedOutsideSection; a read takes the section only to look its
 * item up, so a slow download does not hold up the others. Failures arrive as DVError or errno and
 * leave as FileSystemError, with false, -1 or an empty optional as the result.
 */
#include "Diskmere/FileSystemClient.h"

#include "Diskmere/DVFileSystemCoordinator.h"
#include "cache/DVBlockBitmap.h"
#include "cache/DVCacheRoom.h"
#include "cache/DVFileCacheManager.h"
#include "cache/DVFileHandle.h"
#include "platform/FileAttributes.h"
#include "platform/Log.h"
#include "platform/UserFileSystem.h"
#include "session/DVError.h"
#include "store/DVManagedObjectContext.h"
#include "store/PathComponents.h"
#include "store/FileSystem/DVFileCache.h"
#include "store/FileSystem/DVItem.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// A read that keeps meeting blocks let go under it gives up after so many tries.
constexpr int kReadAttemptsAfterEviction = 16;

// The handle's address ties the log lines of one open file together; a null handle prints as 0x0.
QString describe(const FileSystemUserData& userData)
{
    return QStringLiteral("<DVFileHandle: 0x%1>").arg(quintptr(userData.get()), 0, 16);
}

// Reads up to size bytes at offset of the descriptor; -1 with errno set on a failure.
qint64 readCacheFile(int descriptor, char* buffer, quint64 size, qint64 offset)
{
    // pread may return fewer bytes than asked, so the loop goes on until the range is full or the
    // file ends. A read of 4096 bytes at 0 from a file of 1000 gets 1000, then 0, and answers
    // 1000; a start at or past the end answers 0, which is no failure.
    quint64 done = 0;
    while (done < size) {
        const ssize_t count = ::pread(descriptor, buffer + done, size - done, offset + qint64(done));
        // A signal that arrives before data was read is no failure: the same position is tried
        // again.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return -1;
        if (count == 0)
            break;
        done += quint64(count);
    }
    return qint64(done);
}

} // namespace

FileSystemClient* FileSystemClient::defaultClient()
{
    // The lambda runs once, at the first call, and its result is kept even when it is null: a
    // first call made while there is no coordinator leaves null for the rest of the process.
    // Callers therefore have to check the pointer.
    static FileSystemClient* const shared = []() -> FileSystemClient* {
        DVFileSystemCoordinator* coordinator = DVFileSystemCoordinator::defaultCoordinator();
        if (!coordinator) {
            Log::write(QStringLiteral("ERROR: FileSystemClient init failed!"));
            return nullptr;
        }
        return new FileSystemClient(coordinator); // lives until the process ends
    }();
    return shared;
}

void FileSystemClient::willMount()
{
    Log::write(QStringLiteral("WillMount"));
}

void FileSystemClient::willUnmount()
{
    Log::write(QStringLiteral("WillUnmount"));
}

std::optional<QStringList> FileSystemClient::contentsOfDirectoryAtPath(const QString& path, FileSystemError* error)
{
    // The lambda writes into this local through a reference, so the result is complete when the
    // coordinator's call returns.
    std::optional<QStringList> names;
    fileSystemCoordinator_->callWithListingsFetchedOutsideSection(
        [&] { names = fileSystemCoordinator_->listDirectoryAtPath(path, error); });
    return names;
}

std::optional<QList<FileSystemDelegate::ListedEntry>> FileSystemClient::contentsAndAttributesOfDirectoryAtPath(
    const QString& path, FileSystemError* error)
{
    // The attributes come from the items the listing has in hand, in its own section: each is what a
    // lookup of the name after the listing would answer, without the walk of every path.
    std::optional<QList<ListedEntry>> entries;
    fileSystemCoordinator_->callWithListingsFetchedOutsideSection([&] {
        DVItemList items;
        const std::optional<QStringList> names = fileSystemCoordinator_->listDirectoryAtPath(path, error, &items);
        // Each run of the lambda sets entries outright, emptied here or built anew below, so a
        // failed listing cannot hand back entries from an earlier run.
        if (!names) {
            entries.reset();
            return;
        }
        const QList<std::optional<QVariantMap>> attributes = fileSystemCoordinator_->attributesOfListedItems(path, *names, items);
        entries.emplace();
        entries->reserve(names->size());
        // Names and attributes are matched by position. value() gives an empty optional for a
        // position the attribute list does not have, so a name without attributes is still listed.
        for (qsizetype number = 0; number < names->size(); ++number)
            entries->append({names->at(number), attributes.value(number)});
    });
    return entries;
}

bool FileSystemClient::openFileAtPath(const QString& path, int mode, FileSystemUserData* userData, FileSystemError* error)
{
    bool opened = false;
    fileSystemCoordinator_->callWithListingsFetchedOutsideSection(
        [&] { opened = openFileInSection(path, mode, userData, error); }, {path});
    return opened;
}

// Does the open itself; openFileAtPath wraps it in the coordinator's listing call. On return
// userData and error agree: either a usable handle with a null error, or a null handle with a
// reason.
bool FileSystemClient::openFileInSection(const QString& path, int mode, FileSystemUserData* userData, FileSystemError* error)
{
    // Only a mode of exactly O_WRONLY gives 1; O_RDONLY and O_RDWR both give 2.
    const quint64 behavior = mode == O_WRONLY ? 1 : 2;
    std::shared_ptr<DVFileHandle> handle;
    FileSystemError failure;
    // handle and failure are filled through references, which is why the context is asked to run
    // the block and wait: both are read right after it.
    const auto open = [&] { handle = fileSystemCoordinator_->openFileAtPath1(path, behavior, &failure); };
    if (const std::shared_ptr<DVManagedObjectContext> context = fileSystemCoordinator_->managedObjectContext())
        context->performBlockAndWait(open);
    else
        open();
    if (!handle) {
        Log::write(QStringLiteral("open ERROR path: %1, fileHandle is nil").arg(path));
        // The reason of a refusal the coordinator gave stays; otherwise the failed call's errno.
        if (failure.isNull())
            failure = errno != 0 ? FileSystemError::posixFromErrno() : FileSystemError::posix(ENOENT);
    }
    if (!failure.isNull() && handle) {
        // A refused open never reaches release: its descriptor is closed here.
        handle->closeFile();
        handle.reset();
    }
    *userData = handle;
    // Written on success too, as a null error, so a value the caller had there before does not
    // look like a failure of this open.
    if (error)
        *error = failure;
    // Which program holds the file open decides the office documents' locks.
    fileSystemCoordinator_->noteOpenedHandle(handle, UserFileSystem::callingProcessID());
    return failure.isNull();
}

void FileSystemClient::releaseFileAtPath(const QString& path, const FileSystemUserData& userData)
{
    const std::lock_guard inSection(fileSystemCoordinator_->operationSection());
    // The local shared pointer keeps the handle alive through both calls below, the first of which
    // gets only a raw pointer. The release is noted before the file is closed, and both steps
    // happen inside one hold of the section.
    const auto handle = std::static_pointer_cast<DVFileHandle>(userData);
    if (!handle)
        Log::write(QStringLiteral("release ERROR path: %1, fileHandle is nil").arg(path));
    fileSystemCoordinator_->noteReleasedHandle(handle.get());
    fileSystemCoordinator_->closeFileAtPath(path, handle);
}

bool FileSystemClient::keepsCachedContentOfFileAtPath(const QString&, const FileSystemUserData& userData)
{
    const auto handle = std::static_pointer_cast<DVFileHandle>(userData);
    // Without a handle the answer is false.
    return handle && handle->keepsKernelCache();
}

// Reads in rounds: find out whether the blocks are in the cache file, fetch those that are not,
// read the descriptor, then check that no block of the range was let go meanwhile. Answers the
// bytes read, fewer than asked at the end of the file, or -1. A null handle answers -1 and leaves
// error untouched.
qint64 FileSystemClient::readFileAtPath(const QString& path, const FileSystemUserData& userData, char* buffer,
                                        quint64 size, qint64 offset, FileSystemError* error)
{
    const QString readLine = QStringLiteral("READ %1 %2 %3 %4").arg(describe(userData), path).arg(size).arg(offset);
    const auto handle = std::static_pointer_cast<DVFileHandle>(userData);
    if (!handle) {
        Log::writeLines({readLine, QStringLiteral("read ERROR path: %1, fileHandle is nil").arg(path)});
        return -1;
    }
    // A handle that read before knows its cache record's bitmap: a read whose blocks it shows present
    // goes to the cache file without looking at the store; any other read looks the item up.
    const std::optional<DVFileHandle::ReadPlace> place = handle->readPlace();
    // The read's first line goes out with the check's line when the blocks are present, else at once.
    bool readLogged = false;
    // The request line is written once per call, however many rounds follow. In the first round it
    // goes out together with the blocks line if there is one; a later round adds only its own
    // blocks line, or nothing when it had to look at the store.
    const auto logRead = [&](const std::optional<QString>& blocksLine) {
        if (!readLogged && blocksLine)
            Log::writeLines({readLine, *blocksLine});
        else if (!readLogged)
            Log::write(readLine);
        else if (blocksLine)
            Log::write(*blocksLine);
        readLogged = true;
    };
    // The item is looked up at most once per read and only when something asks for it. lookedUp is
    // separate from the pointer because null is a valid result that must not cause a second
    // lookup. The section is held for the lookup alone, and the shared pointer keeps the item
    // afterwards.
    std::shared_ptr<DVItem> serverFile;
    bool lookedUp = false;
    const auto serverFileOfRead = [&] {
        if (!lookedUp) {
            const std::lock_guard inSection(fileSystemCoordinator_->operationSection());
            serverFile = fileSystemCoordinator_->serverFileOfRead(path, handle.get());
            lookedUp = true;
        }
        return serverFile;
    };
    DVCacheRoom& room = DVCacheRoom::shared();
    // Blocks of an open file may be let go to make room; a read that took bytes from such a range while
    // it went reads again, so it never answers a hole for the server's bytes.
    for (int attempt = 0;; ++attempt) {
        // Taken before the blocks are checked. Were it taken later, blocks let go between the
        // check and the mark would go unnoticed, and the hole they leave would be returned as file
        // content.
        const quint64 mark = room.evictionMark();
        const std::optional<QString> cachedLine = place ? cachedRange(*handle, *place, size, offset, serverFileOfRead) : std::nullopt;
        const bool cached = cachedLine.has_value();
        logRead(cachedLine);
        if (!cached) {
            std::optional<DVError> failure;
            qint64 spanStart = 0;
            quint64 spanSize = 0;
            // The blocks of the range (under the item's own lock), the wait for the network and the read
            // of the cache file hold up no other call.
            const std::shared_ptr<DVItem> item =
                DVFileSystemCoordinator::missingSpanOfItem(serverFileOfRead(), size, offset, &spanStart, &spanSize);
            // A null item means there is nothing to fetch for this range, and the read goes
            // straight on to the cache file. Otherwise only the span just filled in is fetched,
            // not the whole range asked for.
            if (item)
                DVFileSystemCoordinator::fetchForRead(item, handle.get(), spanStart, spanSize, &failure);
            if (failure) {
                Log::write(QStringLiteral("Read error = %1").arg(failure->debugDescription()));
                if (error)
                    *error = DVFileSystemCoordinator::volumeError(*failure);
                return -1;
            }
        }
        // Each round fills the buffer from its start, so bytes of a round that is thrown away are
        // overwritten and done counts the last round only.
        const qint64 done = readCacheFile(handle->fileHandle(), buffer, size, offset);
        if (done < 0) {
            if (error)
                *error = FileSystemError::posixFromErrno();
            Log::write(QStringLiteral("read file fail at:%1").arg(path));
            return -1;
        }
        // The path names the file whose evictions matter: the handle's own when the bitmap
        // answered, else the item's. Without a server file it is empty and the bytes are accepted
        // unchecked. The check covers the range asked for: 4096 bytes at 8192 look at 8192 up to
        // 12288.
        const QString cacheFile = cached ? handle->dstPath() : serverFile ? serverFile->backupPath() : QString();
        if (cacheFile.isEmpty() || !room.evictedSince(mark, cacheFile, offset, offset + qint64(size))) {
            // Learnt at the first read, and again when the bitmap it knew has gone (a new cache record).
            if (!cached && serverFile && (!place || !DVBlockBitmap::read(place->bitmap)))
                learnReadPlace(*handle, serverFile);
            return done;
        }
        // Attempts count from 0, so with a limit of 16 there is one first read and up to 16
        // repeats; when the seventeenth read is hit as well, the call ends with EIO instead of
        // looping for as long as the room keeps letting blocks go.
        if (attempt >= kReadAttemptsAfterEviction) {
            Log::write(QStringLiteral("ERROR: the blocks of %1 were let go at every read of them").arg(path));
            if (error)
                *error = FileSystemError::posix(EIO);
            return -1;
        }
    }
}

// The short way of a read, without a store lookup of its own. A result is the log line that says
// the blocks are there; nullopt means no more than "not shown present here", and the caller then
// takes the way through the store. A failed fstat is treated the same and is no error of the read.
std::optional<QString> FileSystemClient::cachedRange(DVFileHandle& handle, const DVFileHandle::ReadPlace& place,
                                                     quint64 size, qint64 offset,
                                                     const std::function<std::shared_ptr<DVItem>()>& serverFileOfRead)
{
    struct stat cacheFile = {};
    if (::fstat(handle.fileHandle(), &cacheFile) != 0)
        return std::nullopt;
    // The present length of the cache file goes in along with the bitmap, taken afresh from the
    // descriptor at each read.
    std::optional<QString> blocksLine = DVFileCacheManager::rangeIsPresent(place.bitmap, qint64(cacheFile.st_size), size, offset);
    if (!blocksLine)
        return std::nullopt;
    // As for a read that looked at the store: the cache room learns of the use, and the read stream
    // its reader's place.
    DVCacheRoom::shared().noteUse(handle.dstPath(), offset, qint64(size));
    // The lookup is handed on as a function, so passing it does not enter the section or touch the
    // store by itself.
    DVFileCacheManager::sharedInstance().keepReadingAhead(handle.itemKey(), place.fileSize, size, offset, serverFileOfRead);
    return blocksLine;
}

void FileSystemClient::learnReadPlace(DVFileHandle& handle, const std::shared_ptr<DVItem>& serverFile)
{
    // Only for the handle's own item, found by its key, and a cache file that is the handle's.
    if (handle.itemKey() <= 0 || serverFile->objectID().key() != handle.itemKey() || serverFile->backupPath() != handle.dstPath())
        return;
    // With no cache record or an empty bitmap nothing is learnt, and later reads of the handle
    // keep going through the store. What is learnt here serves the next read call, since a running
    // one keeps the place it started with.
    const std::shared_ptr<DVFileCache> cache = serverFile->dvFileCache();
    if (cache && !cache->bitmap().isEmpty())
        handle.setReadPlace(DVFileHandle::ReadPlace{cache->bitmap(), serverFile->size()});
}

// Holds the operation section for the whole write, unlike a read. The bytes are written by a
// lambda that the coordinator's writeThroughCache is given. Answers the full size or -1; a null
// handle answers -1 without setting error.
qint64 FileSystemClient::writeFileAtPath(const QString& path, const FileSystemUserData& userData, const char* buffer,
                                         quint64 size, qint64 offset, FileSystemError* error)
{
    const std::lock_guard inSection(fileSystemCoordinator_->operationSection());
    Log::write(QStringLiteral("WRITE %1 %2 %3 %4").arg(describe(userData), path).arg(size).arg(offset));
    const auto handle = std::static_pointer_cast<DVFileHandle>(userData);
    if (!handle) {
        Log::write(QStringLiteral("write ERROR path: %1, fileHandle is nil").arg(path));
        return -1;
    }
    // The write keeps the cache disk's floor when clean content can make room, and a disk that is full
    // all the same gets one more try once clean content has made room; then the write fails with ENOSPC.
    DVCacheRoom& room = DVCacheRoom::shared();
    const QString cacheFile = handle->dstPath();
    room.makeRoomFor(cacheFile, qint64(size), DVCacheRoom::Use::Write);
    const auto writeBytes = [&]() -> qint64 {
        quint64 written = 0;
        bool madeRoom = false;
        // The length has to be taken before the first pwrite, since a partly done write may
        // already have made the file longer. If fstat fails, sized stays false and no length is
        // put back, because a zeroed length would empty the file.
        struct stat before = {};
        const bool sized = ::fstat(handle->fileHandle(), &before) == 0;
        while (written < size) {
            const ssize_t count = ::pwrite(handle->fileHandle(), buffer + written, size - written, offset + qint64(written));
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == ENOSPC) {
                    // madeRoom allows one retry per write, so a disk that stays full cannot keep
                    // the loop going. Say 500 bytes are appended to a file of 1000 and 200 fit:
                    // room is asked for the other 300, and the write goes on at 1200 if that
                    // helps. If not, the file is cut back to 1000.
                    if (!madeRoom) {
                        madeRoom = true;
                        if (room.makeRoomAfterNoSpace(cacheFile, qint64(size - written)))
                            continue;
                    }
                    // The refused write leaves no part of itself: a file it made longer gets its length back.
                    if (sized && ::ftruncate(handle->fileHandle(), before.st_size) != 0)
                        Log::write(QStringLiteral("ERROR: %1 could not get its length back after a refused write").arg(path));
                    // Making room, cutting the file back and logging can each change errno, and
                    // the error below is built from it.
                    errno = ENOSPC;
                }
                if (error)
                    *error = FileSystemError::posixFromErrno();
                Log::write(QStringLiteral("write file fail at:%1").arg(path));
                return -1;
            }
            // A short write is not a failure: the loop continues with the rest, at the buffer
            // position and file offset moved on by what was taken.
            written += quint64(count);
        }
        return qint64(written);
    };
    std::optional<DVError> failure;
    const qint64 written = fileSystemCoordinator_->writeThroughCache(path, handle.get(), size, offset, writeBytes, &failure);
    // There are two ways to fail. A DVError comes from the coordinator and is translated here; a
    // negative count without one comes from writeBytes, which has already set error from errno, so
    // the check further down only returns.
    if (failure) {
        Log::write(QStringLiteral("write file fail at:%1: %2").arg(path, failure->debugDescription()));
        if (error)
            *error = DVFileSystemCoordinator::volumeError(*failure);
        return -1;
    }
    if (written < 0)
        return -1;
    // Reached only after a write that succeeded, so a refused one does not mark the handle as
    // written.
    handle->setWritten(true);
    return written;
}

bool FileSystemClient::setAttributes(const QVariantMap& attributes, const QString& path, const FileSystemUserData& userData,
                                     FileSystemError* error)
{
    const auto handle = std::static_pointer_cast<DVFileHandle>(userData);
    // An empty path with a handle means an open file that has no name any more. The store cannot
    // be asked by path, so the change goes to the descriptor, without the section.
    if (path.isEmpty() && handle)
        return setAttributesOfUnnamedFile(attributes, *handle, error);
    const std::lock_guard inSection(fileSystemCoordinator_->operationSection());
    return fileSystemCoordinator_->setAttributesOfItemAtPath(attributes, path, handle.get(), error);
}

// Applies owner check, size, permissions and times in that order, each only if the ones before it
// succeeded. A later failure does not undo earlier steps: a file already cut to its new size stays
// so when fchmod fails.
bool FileSystemClient::setAttributesOfUnnamedFile(const QVariantMap& attributes, const DVFileHandle& handle,
                                                  FileSystemError* error)
{
    const int descriptor = handle.fileHandle();
    QVariantMap others = attributes;
    bool done = DVFileSystemCoordinator::acceptsOwnerChange(others, error);
    if (done && others.contains(NSFileSize))
        done = ::ftruncate(descriptor, off_t(others.take(NSFileSize).toLongLong())) == 0;
    // The mask keeps the permission, set-id and sticky bits and drops the file type: 0100644
    // becomes 0644.
    if (done && others.contains(NSFilePosixPermissions))
        done = ::fchmod(descriptor, mode_t(others.take(NSFilePosixPermissions).toInt() & 07777)) == 0;
    // Splits nanoseconds into the two parts of a timespec: 1500000000 becomes 1 second and
    // 500000000 nanoseconds. A time that was not given becomes UTIME_OMIT, which tells futimens to
    // leave that one as it is.
    const auto timeOf = [&](const QString& key) {
        const std::optional<qint64> nanoseconds = FileAttributes::nanosecondsOf(others, key);
        return nanoseconds ? timespec{time_t(*nanoseconds / 1000000000), long(*nanoseconds % 1000000000)}
                           : timespec{0, UTIME_OMIT};
    };
    // futimens expects the access time first and the modification time second.
    const timespec times[2] = {timeOf(kGMUserFileSystemFileAccessDateKey), timeOf(NSFileModificationDate)};
    if (done && (times[0].tv_nsec != UTIME_OMIT || times[1].tv_nsec != UTIME_OMIT))
        done = ::futimens(descriptor, times) == 0;
    // Fills in errno only while error is still null, so a reason that acceptsOwnerChange gave is
    // kept. The caller has to pass in a null error for a failed system call to be reported.
    if (!done && error && error->isNull())
        *error = FileSystemError::posixFromErrno();
    return done;
}

bool FileSystemClient::exchangeDataOfItemAtPath(const QString& path, const QString& otherPath, FileSystemError* error)
{
    const std::lock_guard inSection(fileSystemCoordinator_->operationSection());
    return fileSystemCoordinator_->exchangeDataAtPath(path, otherPath, error);
}

bool FileSystemClient::preallocateFileAtPath(const QString& path, const FileSystemUserData& userData, int options,
                                             qint64 offset, qint64 length, FileSystemError* error)
{
    const std::lock_guard inSection(fileSystemCoordinator_->operationSection());
    const auto handle = std::static_pointer_cast<DVFileHandle>(userData);
    if (!handle) {
        if (error)
            *error = FileSystemError::posix(EBADF);
        return false;
    }
    // Preallocation only reserves space: mode 0 (which may also lengthen the file) and
    // FALLOC_FL_KEEP_SIZE. Modes that change content (punch hole, zero range, collapse, insert, or any bit
    // not known here) are refused and change nothing.
    if ((options & ~FALLOC_FL_KEEP_SIZE) != 0 || offset < 0 || length <= 0) {
        // The mode is judged first, so an unsupported mode answers EOPNOTSUPP even when offset or
        // length is bad too. A hole punch, for instance, passes FALLOC_FL_PUNCH_HOLE with
        // FALLOC_FL_KEEP_SIZE; masking out the latter leaves the former set.
        if (error)
            *error = FileSystemError::posix((options & ~FALLOC_FL_KEEP_SIZE) != 0 ? EOPNOTSUPP : EINVAL);
        return false;
    }
    const int descriptor = handle->fileHandle();
    // A reservation the disk refuses for want of room gets one more try once clean content made room.
    const auto reserve = [&] {
        if (::fallocate(descriptor, options, offset, length) == 0)
            return true;
        if (errno != ENOSPC || !DVCacheRoom::shared().makeRoomAfterNoSpace(handle->dstPath(), length))
            return false;
        if (::fallocate(descriptor, options, offset, length) == 0)
            return true;
        // Whatever made the second try fail, the caller is told that the disk is full.
        errno = ENOSPC;
        return false;
    };
    struct stat status = {};
    bool done = false;
    // The present length decides between the two ways below. In mode 0, 400 bytes at 800 of a file
    // of 1000 end at 1200, so the file is resized to 1200 through the coordinator; 500 bytes at 0
    // stay inside and are only reserved. With FALLOC_FL_KEEP_SIZE the length never changes, so
    // that mode always just reserves.
    if (::fstat(descriptor, &status) != 0) {
        done = false;
    } else if (options == 0 && offset + length > status.st_size) {
        // Past the end, mode 0 lengthens the file: an extension, and a write of the handle.
        done = fileSystemCoordinator_->resizeThroughCache(path, handle.get(), offset + length, reserve, error);
        // The coordinator was given error itself, so this returns at once; going on would
        // overwrite its reason with whatever errno holds.
        if (!done)
            return false;
    } else {
        done = reserve();
    }
    if (!done) {
        if (error)
            *error = FileSystemError::posixFromErrno();
        return false;
    }
    Log::write(QStringLiteral("preallocateFileAtPath:%1,%2").arg(path, describe(userData)));
    return true;
}

bool FileSystemClient::createDirectoryAtPath(const QString& path, const QVariantMap& attributes, FileSystemError* error)
{
    // Logged before the section is entered, so a call that is still waiting for its turn already
    // shows in the log.
    Log::write(QStringLiteral("CREATE DIRECTORY \n\t%1").arg(path));
    const std::lock_guard inSection(fileSystemCoordinator_->operationSection());
    std::optional<DVError> failure;
    const bool made = fileSystemCoordinator_->createDirectoryAtPath(path, attributes, &failure);
    passError(failure, error);
    // The change of names is noted only when the folder was made, and still inside the section
    // that made it.
    if (made)
        fileSystemCoordinator_->noteNamesChangedAtPath(path);
    return made;
}

bool FileSystemClient::createFileAtPath(const QString& path, const QVariantMap& attributes, FileSystemUserData* userData,
                                        FileSystemError* error)
{
    std::optional<DVError> failure;
    std::shared_ptr<DVFileHandle> handle;
    // The folder is listed (when the name is new to the store) before the create, outside the section.
    fileSystemCoordinator_->callWithListingsFetchedOutsideSection(
        [&] { handle = fileSystemCoordinator_->createFileAtPath(path, attributes, &failure); },
        {PathComponents::stringByDeletingLastPathComponent(path), path});
    if (!handle)
        Log::write(QStringLiteral("fileHandle is nil"));
    *userData = handle;
    // The handle may be null here, after a failed create; the call is made either way.
    fileSystemCoordinator_->noteOpenedHandle(handle, UserFileSystem::callingProcessID());
    Log::write(QStringLiteral("create file %1 %2").arg(describe(*userData), path));
    passError(failure, error);
    if (handle)
        fileSystemCoordinator_->noteNamesChangedAtPath(path);
    return handle != nullptr;
}

bool FileSystemClient::moveItemAtPath(const QString& source, const QString& destination, FileSystemError* error)
{
    Log::write(QStringLiteral("MOVE ITEM\n\t%1\n TO ITEM\n\t%2").arg(source, destination));
    const std::lock_guard inSection(fileSystemCoordinator_->operationSection());
    std::optional<DVError> failure;
    // A refusal without an error value is passed on too (the volume's default refusal): mv must not be
    // told that an item moved when nothing did.
    const bool moved = fileSystemCoordinator_->moveItemAtPath(source, destination, &failure);
    passError(failure, error);
    // Both signs have to agree, since a refusal may come as false without an error value or as an
    // error value. Only then are the names at both ends noted as changed, the source before the
    // destination.
    if (moved && !failure) {
        fileSystemCoordinator_->noteNamesChangedAtPath(source);
        fileSystemCoordinator_->noteNamesChangedAtPath(destination, true);
    }
    return moved && !failure;
}

bool FileSystemClient::removeDirectoryAtPath(const QString& path, FileSystemError* error)
{
    Log::write(QStringLiteral("REMOVE \n\t%1").arg(path));
    const std::lock_guard inSection(fileSystemCoordinator_->operationSection());
    std::optional<DVError> failure;
    const bool removed = fileSystemCoordinator_->removeDirectoryAtPath(path, &failure);
    passError(failure, error);
    if (removed)
        fileSystemCoordinator_->noteNamesChangedAtPath(path);
    return removed;
}

bool FileSystemClient::removeItemAtPath(const QString& path, FileSystemError* error)
{
    Log::write(QStringLiteral("REMOVE \n\t%1").arg(path));
    const std::lock_guard inSection(fileSystemCoordinator_->operationSection());
    std::optional<DVError> failure;
    const bool removed = fileSystemCoordinator_->removeItemAtPath(path, &failure);
    passError(failure, error);
    if (removed)
        fileSystemCoordinator_->noteNamesChangedAtPath(path);
    return removed;
}

// Leaves error alone when there is no failure value, so a call that answers false without one
// returns with error as the caller passed it in.
void FileSystemClient::passError(const std::optional<DVError>& failure, FileSystemError* error)
{
    if (failure && error)
        *error = DVFileSystemCoordinator::volumeError(*failure);
}

// Hard links are not offered: the answer is false whatever the paths, and error stays untouched.
bool FileSystemClient::linkItemAtPath(const QString&, const QString&, FileSystemError*)
{
    return false;
}

std::optional<QVariantMap> FileSystemClient::attributesOfItemAtPath(const QString& path, const FileSystemUserData& userData,
                                                                    FileSystemError* error)
{
    // Like setAttributes, an empty path with a handle goes by the descriptor and needs neither the
    // store nor the section. A path that is not empty is looked up by name even if a handle came
    // along.
    if (path.isEmpty() && userData) {
        // An open file whose name went: what its cache file holds (the volume layer counts no link).
        struct stat status = {};
        if (::fstat(std::static_pointer_cast<DVFileHandle>(userData)->fileHandle(), &status) != 0) {
            if (error)
                *error = FileSystemError::posixFromErrno();
            return std::nullopt;
        }
        return FileAttributes::fromStat(status);
    }
    std::optional<QVariantMap> attributes;
    fileSystemCoordinator_->callWithListingsFetchedOutsideSection(
        [&] { attributes = fileSystemCoordinator_->attributesOfItemAtPath(path, error); });
    return attributes;
}

std::optional<QVariantMap> FileSystemClient::attributesOfFileSystemForPath(const QString&, FileSystemError*)
{
    // When the coordinator has no values the map starts empty, so the two keys below are present
    // in each answer and the call itself never fails.
    QVariantMap attributes = fileSystemCoordinator_->fileSystemAttribute().value_or(QVariantMap());
    attributes.insert(kGMUserFileSystemVolumeSupportsExtendedDatesKey, true);
    attributes.insert(kGMUserFileSystemVolumeSupportsCaseSensitiveNamesKey, true);
    return attributes;
}

// Finds the cache file that carries an item's extended attributes and encodes its path for the
// system calls. An empty result is the failure sign, with ENOENT in error. Change asks for the
// path through the coordinator's restoring call, which is why setExtendedAttribute makes no check
// of its own for a missing file.
QByteArray FileSystemClient::cachePath(const QString& path, CacheFileUse use, FileSystemError* error) const
{
    const QString backupPath = use == CacheFileUse::Change
        ? fileSystemCoordinator_->restoredBackupPathWithDisplayPath(path)
        : fileSystemCoordinator_->backupPathWithDisplayPath(path);
    if (backupPath.isEmpty() && error)
        *error = FileSystemError::posix(ENOENT);
    return QFile::encodeName(backupPath);
}

// Only ENOENT counts as missing. After another lstat failure this answers false, and the attribute
// call that follows reports its own errno. lstat does not follow links, in keeping with the
// l-forms of the attribute calls used below.
bool FileSystemClient::cacheFileIsMissing(const QByteArray& file)
{
    struct stat st = {};
    return ::lstat(file.constData(), &st) != 0 && errno == ENOENT;
}

std::optional<QStringList> FileSystemClient::extendedAttributesOfItemAtPath(const QString& path, FileSystemError* error)
{
    const std::lock_guard inSection(fileSystemCoordinator_->operationSection());
    const QByteArray file = cachePath(path, CacheFileUse::Read, error);
    if (file.isEmpty())
        return std::nullopt;
    if (cacheFileIsMissing(file))
        return QStringList(); // a cache file a clean-up removed holds no attributes
    // The size is asked first and the list read second, and the list can grow between the two
    // calls. The second then fails with ERANGE and both are repeated; other failures leave the
    // loop with errno still set for the error below.
    for (;;) {
        const ssize_t size = ::llistxattr(file.constData(), nullptr, 0);
        if (size < 0)
            break;
        QByteArray buffer(size, '\0');
        const ssize_t got = ::llistxattr(file.constData(), buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == ERANGE)
            continue; // grew in between
        if (got < 0)
            break;
        QStringList names;
        // The names come in one block, each ended by a zero byte. "user.a" and "user.b" take 14
        // bytes, and the split gives the two names and an empty piece after the last zero byte,
        // which is skipped.
        for (const QByteArray& name : buffer.left(got).split('\0')) {
            if (!name.isEmpty())
                names << QString::fromUtf8(name);
        }
        return names;
    }
    if (error)
        *error = FileSystemError::posixFromErrno();
    return std::nullopt;
}

std::optional<QByteArray> FileSystemClient::valueOfExtendedAttribute(const QString& name, const QString& path, qint64,
                                                                     FileSystemError* error)
{
    const std::lock_guard inSection(fileSystemCoordinator_->operationSection());
    const QByteArray file = cachePath(path, CacheFileUse::Read, error);
    if (file.isEmpty())
        return std::nullopt;
    // A missing cache file is reported as ENODATA, the same answer an existing file gives for an
    // attribute it does not have, so the caller sees an item without the attribute and not a
    // missing item.
    if (cacheFileIsMissing(file)) {
        if (error)
            *error = FileSystemError::posix(ENODATA);
        return std::nullopt;
    }
    const QByteArray attribute = name.toUtf8();
    for (;;) {
        const ssize_t size = ::lgetxattr(file.constData(), attribute.constData(), nullptr, 0);
        if (size < 0)
            break;
        QByteArray value(size, '\0');
        const ssize_t got = ::lgetxattr(file.constData(), attribute.constData(), value.data(), size_t(value.size()));
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0)
            break;
        // The value may have become shorter since its size was asked; without the cut it would end
        // in the zero bytes the buffer was filled with.
        value.truncate(got);
        return value;
    }
    if (error)
        *error = FileSystemError::posixFromErrno();
    return std::nullopt;
}

bool FileSystemClient::setExtendedAttribute(const QString& name, const QString& path, const QByteArray& value, qint64,
                                            int options, FileSystemError* error)
{
    const std::lock_guard inSection(fileSystemCoordinator_->operationSection());
    const QByteArray file = cachePath(path, CacheFileUse::Change, error);
    if (file.isEmpty())
        return false;
    // options go to lsetxattr unchanged, so XATTR_CREATE fails with EEXIST on an attribute that is
    // there, and XATTR_REPLACE with ENODATA on one that is not.
    if (::lsetxattr(file.constData(), name.toUtf8().constData(), value.constData(), size_t(value.size()), options) != 0) {
        if (error)
            *error = FileSystemError::posixFromErrno();
        return false;
    }
    return true;
}

bool FileSystemClient::removeExtendedAttribute(const QString& name, const QString& path, FileSystemError* error)
{
    const std::lock_guard inSection(fileSystemCoordinator_->operationSection());
    // Asks with Read although it changes the file: where no cache file exists there is no
    // attribute to take away, and the check below answers ENODATA without one being restored.
    const QByteArray file = cachePath(path, CacheFileUse::Read, error);
    if (file.isEmpty())
        return false;
    if (cacheFileIsMissing(file)) {
        if (error)
            *error = FileSystemError::posix(ENODATA);
        return false;
    }
    if (::lremovexattr(file.constData(), name.toUtf8().constData()) != 0) {
        if (error)
            *error = FileSystemError::posixFromErrno();
        return false;
    }
    return true;
}
