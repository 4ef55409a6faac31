/*
 * Translates between attribute dictionaries and the system's stat and statvfs structures, and
 * reads or changes the attributes of local items through system calls. Reading calls the system
 * first and hands the filled structure to the matching conversion; setting takes values out of the
 * dictionary and applies them call by call. Dates travel as nanoseconds since the epoch, kept
 * beside a millisecond date, and one shared rounding rule decides whether the two still agree.
 * Failing system calls turn errno into the caller's error. Nothing is kept between calls.
 */
#include "platform/FileAttributes.h"

#include <QDateTime>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace FileAttributes {
namespace {

constexpr qint64 kBlockSize = 4096;

constexpr qint64 kNanosecondsPerSecond = 1000000000;
constexpr qint64 kNanosecondsPerMillisecond = 1000000;

// The system calls want tv_nsec between 0 and 999999999, but C++ division rounds toward zero and
// leaves a negative remainder before the epoch. Borrowing one second mends that: -1 gives 0 s and
// -1 ns, then -1 s and 999999999 ns.
timespec toTimespec(qint64 nanoseconds)
{
    timespec t{};
    t.tv_sec = time_t(nanoseconds / kNanosecondsPerSecond);
    t.tv_nsec = long(nanoseconds % kNanosecondsPerSecond);
    if (t.tv_nsec < 0) {
        t.tv_sec -= 1;
        t.tv_nsec += kNanosecondsPerSecond;
    }
    return t;
}

// Undoes toTimespec, also before the epoch, because tv_nsec always counts forward: -1 s and
// 999999999 ns give -1.
qint64 nanosecondsOfTime(const timespec& t)
{
    return qint64(t.tv_sec) * kNanosecondsPerSecond + t.tv_nsec;
}

// Rounds down, also before the epoch.
qint64 millisecondsOf(qint64 nanoseconds)
{
    // Plain division would round negative values up toward zero, so they are negated, rounded up
    // and negated back: 1500000 gives 1, -1500000 gives -2 and -1000000 stays -1.
    return nanoseconds >= 0 ? nanoseconds / kNanosecondsPerMillisecond
                            : -((-nanoseconds + kNanosecondsPerMillisecond - 1) / kNanosecondsPerMillisecond);
}

const QString& nanosecondsKeyOf(const QString& dateKey)
{
    if (dateKey == kGMUserFileSystemFileAccessDateKey)
        return kFileAccessNanosecondsKey;
    if (dateKey == kGMUserFileSystemFileChangeDateKey)
        return kFileChangeNanosecondsKey;
    // Any key other than the access and change dates ends up here, so a further date key needs its
    // own branch or it would share the modification date's nanoseconds.
    return kFileModificationNanosecondsKey;
}

// The date at the key as a time of the system calls, with its nanoseconds where they agree.
std::optional<timespec> timeOf(const QVariantMap& attributes, const QString& dateKey)
{
    const std::optional<qint64> nanoseconds = nanosecondsOf(attributes, dateKey);
    if (!nanoseconds)
        return std::nullopt;
    return toTimespec(*nanoseconds);
}

QString typeOf(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFDIR: return NSFileTypeDirectory;
    case S_IFREG: return NSFileTypeRegular;
    case S_IFLNK: return NSFileTypeSymbolicLink;
    case S_IFSOCK: return NSFileTypeSocket;
    case S_IFCHR: return NSFileTypeCharacterSpecial;
    case S_IFBLK: return NSFileTypeBlockSpecial;
    // A named pipe lands here as well, since no case covers S_IFIFO.
    default: return NSFileTypeUnknown;
    }
}

// The failure of a system call on the path, from errno, named in the text for the log.
bool failFromErrno(FileSystemError* error, const QString& what, const QString& path)
{
    // Saved before the message is built, because the string work may itself change errno.
    const int code = errno;
    return FileSystemError::fail(error, code, QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(strerror(code))));
}

// A missing key or a negative value counts as 0; without the lower bound, a negative number would
// become a huge count in the unsigned statvfs fields.
qint64 number(const QVariantMap& attributes, const QString& key)
{
    return qMax<qint64>(0, attributes.value(key).toLongLong());
}

} // namespace

bool toStat(const QVariantMap& attributes, struct stat* st)
{
    // Cleared before the type is checked, so after a false answer the caller holds an all-zero
    // structure.
    std::memset(st, 0, sizeof *st);
    const QString type = attributes.value(NSFileType).toString();
    mode_t kind = 0;
    if (type == NSFileTypeDirectory)
        kind = S_IFDIR;
    else if (type == NSFileTypeRegular)
        kind = S_IFREG;
    else
        return false;

    // Tested for presence, not for zero: permissions explicitly given as 0 stay 0 and don't get
    // the default.
    const QVariant permissions = attributes.value(NSFilePosixPermissions);
    const mode_t bits =
        permissions.isValid() ? mode_t(permissions.toLongLong() & 07777) : (kind == S_IFDIR ? 0755 : 0644);
    st->st_mode = kind | bits;
    st->st_nlink = nlink_t(qMax<qint64>(1, attributes.value(NSFileReferenceCount, 1).toLongLong()));
    st->st_size = off_t(number(attributes, NSFileSize));
    // st_blocks counts units of 512 bytes whatever the block size of the file system, rounded up:
    // 513 bytes take 2, an empty file 0.
    st->st_blocks = blkcnt_t((st->st_size + 511) / 512);

    // Must come before the other two dates, which fall back on st_mtim. With no date at all, the
    // three stay at the epoch.
    if (const std::optional<timespec> modified = timeOf(attributes, NSFileModificationDate))
        st->st_mtim = *modified;
    st->st_atim = timeOf(attributes, kGMUserFileSystemFileAccessDateKey).value_or(st->st_mtim);
    st->st_ctim = timeOf(attributes, kGMUserFileSystemFileChangeDateKey).value_or(st->st_mtim);
    return true;
}

void insertDate(QVariantMap* attributes, const QString& dateKey, qint64 nanoseconds)
{
    // Both entries come from the same number through millisecondsOf, which is what lets
    // nanosecondsOf match them later: 1234567890 is stored as a date of 1234 ms plus the full
    // value.
    attributes->insert(dateKey, QDateTime::fromMSecsSinceEpoch(millisecondsOf(nanoseconds), Qt::UTC));
    attributes->insert(nanosecondsKeyOf(dateKey), nanoseconds);
}

// The date decides: without a valid one there is no answer, even if the nanoseconds key is set.
// With 1234567890 stored, a date of 1234 ms returns that number, while a date since replaced by
// 5000 ms returns 5000000000.
std::optional<qint64> nanosecondsOf(const QVariantMap& attributes, const QString& dateKey)
{
    const QDateTime date = attributes.value(dateKey).toDateTime();
    if (!date.isValid())
        return std::nullopt;
    const qint64 milliseconds = date.toMSecsSinceEpoch();
    const QVariant nanoseconds = attributes.value(nanosecondsKeyOf(dateKey));
    if (nanoseconds.isValid() && millisecondsOf(nanoseconds.toLongLong()) == milliseconds)
        return nanoseconds.toLongLong();
    return milliseconds * kNanosecondsPerMillisecond;
}

QVariantMap fromStat(const struct stat& st)
{
    QVariantMap attributes{
        {NSFileType, typeOf(st.st_mode)},
        {NSFileSize, qint64(st.st_size)},
        {NSFilePosixPermissions, qint64(st.st_mode & 07777)},
        {NSFileReferenceCount, qint64(st.st_nlink)},
        {NSFileOwnerAccountID, qint64(st.st_uid)},
        {NSFileGroupOwnerAccountID, qint64(st.st_gid)},
        {NSFileSystemNumber, qint64(st.st_dev)},
        {NSFileSystemFileNumber, qint64(st.st_ino)},
    };
    insertDate(&attributes, NSFileModificationDate, nanosecondsOfTime(st.st_mtim));
    insertDate(&attributes, kGMUserFileSystemFileAccessDateKey, nanosecondsOfTime(st.st_atim));
    insertDate(&attributes, kGMUserFileSystemFileChangeDateKey, nanosecondsOfTime(st.st_ctim));
    return attributes;
}

void toStatvfs(const QVariantMap& attributes, struct statvfs* st)
{
    std::memset(st, 0, sizeof *st);
    st->f_bsize = kBlockSize;
    st->f_frsize = kBlockSize;
    // Whole blocks only, so a remainder is dropped: 10000 bytes become 2 blocks, which fromStatvfs
    // would report as 8192.
    st->f_blocks = fsblkcnt_t(number(attributes, NSFileSystemSize) / kBlockSize);
    st->f_bfree = fsblkcnt_t(number(attributes, NSFileSystemFreeSize) / kBlockSize);
    st->f_bavail = st->f_bfree;
    st->f_files = fsfilcnt_t(number(attributes, NSFileSystemNodes));
    st->f_ffree = fsfilcnt_t(number(attributes, NSFileSystemFreeNodes));
    st->f_favail = st->f_ffree;
    st->f_namemax = 255;
}

// Block counts are in units of f_frsize, not f_bsize, and are widened to 64 bits before
// multiplying.
QVariantMap fromStatvfs(const struct statvfs& st)
{
    // What an ordinary user may still use, as the file manager reports free space.
    return {
        {NSFileSystemSize, qint64(st.f_blocks) * qint64(st.f_frsize)},
        {NSFileSystemFreeSize, qint64(st.f_bavail) * qint64(st.f_frsize)},
        {NSFileSystemNodes, qint64(st.f_files)},
        {NSFileSystemFreeNodes, qint64(st.f_favail)},
    };
}

std::optional<QVariantMap> attributesOfItemAtPath(const QString& path, FileSystemError* error)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        failFromErrno(error, QStringLiteral("lstat"), path);
        return std::nullopt;
    }
    return fromStat(st);
}

bool setAttributesOfItemAtPath(const QVariantMap& attributes, const QString& path, FileSystemError* error)
{
    const QByteArray name = QFile::encodeName(path);
    if (attributes.contains(NSFilePosixPermissions)) {
        const mode_t mode = mode_t(attributes.value(NSFilePosixPermissions).toLongLong() & 07777);
        if (::fchmodat(AT_FDCWD, name.constData(), mode, 0) != 0)
            return failFromErrno(error, QStringLiteral("chmod"), path);
    }
    if (attributes.contains(NSFileOwnerAccountID) || attributes.contains(NSFileGroupOwnerAccountID)) {
        struct stat st {};
        if (::lstat(name.constData(), &st) != 0)
            return failFromErrno(error, QStringLiteral("lstat"), path);
        // An ID that isn't given is filled in from the file, so it never counts as a change: with
        // only group 100 given for a file of 1000:1000, lchown gets 1000 and 100.
        const uid_t owner = attributes.contains(NSFileOwnerAccountID)
            ? uid_t(attributes.value(NSFileOwnerAccountID).toLongLong()) : st.st_uid;
        const gid_t group = attributes.contains(NSFileGroupOwnerAccountID)
            ? gid_t(attributes.value(NSFileGroupOwnerAccountID).toLongLong()) : st.st_gid;
        // Only a real change is asked for: handing a file its own owner back must not fail for a user.
        if ((owner != st.st_uid || group != st.st_gid) && ::lchown(name.constData(), owner, group) != 0)
            return failFromErrno(error, QStringLiteral("chown"), path);
    }
    const std::optional<timespec> modified = timeOf(attributes, NSFileModificationDate);
    const std::optional<timespec> accessed = timeOf(attributes, kGMUserFileSystemFileAccessDateKey);
    if (modified || accessed) {
        timespec times[2];
        // utimensat takes the access time first and the modification time second. UTIME_OMIT
        // leaves the date that wasn't given as it is on disk.
        times[0] = accessed.value_or(timespec{0, UTIME_OMIT});
        times[1] = modified.value_or(timespec{0, UTIME_OMIT});
        if (::utimensat(AT_FDCWD, name.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
            return failFromErrno(error, QStringLiteral("utimensat"), path);
    }
    return true;
}

bool setFileFlags(const QString& path, quint32 flags, FileSystemError* error)
{
    // The flags are set through a descriptor; O_NONBLOCK keeps the open from waiting on a special file.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return failFromErrno(error, QStringLiteral("open"), path);
    int value = int(flags);
    // The request replaces the whole set of flags, so a caller who wants to keep the present ones
    // must include them in the value.
    const bool ok = ::ioctl(descriptor, FS_IOC_SETFLAGS, &value) == 0;
    // Reported before the descriptor is closed, since close may overwrite errno.
    if (!ok)
        failFromErrno(error, QStringLiteral("set flags"), path);
    ::close(descriptor);
    return ok;
}

std::optional<QVariantMap> attributesOfFileSystemForPath(const QString& path, FileSystemError* error)
{
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(path).constData(), &st) != 0) {
        failFromErrno(error, QStringLiteral("statvfs"), path);
        return std::nullopt;
    }
    return fromStatvfs(st);
}

} // namespace FileAttributes
