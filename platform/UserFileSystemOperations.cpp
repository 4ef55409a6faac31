// The libfuse operations of the volume: each turns the kernel's request into one delegate call and the
// answer back into what the kernel expects. They run on the volume's serving threads, several at once.
#include "platform/FileAttributes.h"
#include "platform/Log.h"
#include "platform/UserFileSystemSession.h"

#include <QByteArrayView>
#include <QDateTime>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

// The error number of a failure whose error value names none the kernel may get (errnoForError), per
// operation, as the other platform's layer answered them:
//   attributes (stat, and the lookup of every name)  ENOENT
//   folder listing                                   ENOENT
//   open                                             ENOENT
//   create, make folder                              EACCES
//   remove (file or folder), move                    EACCES
//   hard link                                        EPERM (Linux's answer of a volume without hard links)
//   read, write                                      EIO
//   set attributes (truncate, chmod, chown, utimes)  EPERM
//   file-system attributes (statfs)                  ENOENT
//   preallocate                                      EOPNOTSUPP (posix_fallocate then writes the space)
//   read an extended attribute                       ENODATA
//   list extended attributes                         EOPNOTSUPP (programs read it as "none")
//   set an extended attribute                        EPERM
//   remove an extended attribute                     ENODATA
constexpr int kAttributesErrno = ENOENT;
constexpr int kListErrno = ENOENT;
constexpr int kOpenErrno = ENOENT;
constexpr int kCreateErrno = EACCES;
constexpr int kRemoveErrno = EACCES;
constexpr int kMoveErrno = EACCES;
constexpr int kLinkErrno = EPERM;
constexpr int kReadWriteErrno = EIO;
constexpr int kSetAttributesErrno = EPERM;
constexpr int kFileSystemErrno = ENOENT;
constexpr int kPreallocateErrno = EOPNOTSUPP;
constexpr int kGetExtendedErrno = ENODATA;
constexpr int kListExtendedErrno = EOPNOTSUPP;
constexpr int kSetExtendedErrno = EPERM;
constexpr int kRemoveExtendedErrno = ENODATA;

constexpr unsigned kMaxWrite = 1024 * 1024;
constexpr double kEntryAndAttributeTimeout = 1.0;

// The open flags the delegate sees: the access mode and the flags that change how the file is written.
constexpr int kPassedOpenFlags = O_ACCMODE | O_APPEND | O_SYNC | O_DSYNC | O_DIRECT;

UserFileSystemSession* session()
{
    return static_cast<UserFileSystemSession*>(fuse_get_context()->private_data);
}

// The longest name of a path component, in bytes, as every Linux file system has it. The kernel passes
// longer names on to a FUSE volume, so the check is made here, once for every operation with a path.
constexpr qsizetype kNameMax = 255;

bool hasNameTooLong(QByteArrayView bytes)
{
    qsizetype start = 0;
    while (start <= bytes.size()) {
        qsizetype end = bytes.indexOf('/', start);
        if (end < 0)
            end = bytes.size();
        if (end - start > kNameMax)
            return true;
        start = end + 1;
    }
    return false;
}

// The display path of a request: 0, or the error to answer (a negative errno). A missing path (an open
// file that has been removed) becomes the empty path; a component longer than a name may be answers
// ENAMETOOLONG; a path that is not UTF-8 cannot name an item of the volume and answers invalidErrno.
int decode(const char* path, QString* out, int invalidErrno = EINVAL)
{
    if (!path) {
        out->clear();
        return 0;
    }
    const QByteArrayView bytes(path);
    if (hasNameTooLong(bytes))
        return -ENAMETOOLONG;
    if (!bytes.isValidUtf8())
        return -invalidErrno;
    *out = QString::fromUtf8(bytes);
    return 0;
}

// The display path of a call on an open file: "" for a file that has lost its name (libfuse's hidden
// name), as the delegate gets a removed file.
void decodeOpenFilePath(const char* path, QString* out)
{
    if (path && UserFileSystemSession::isHiddenPath(path))
        out->clear();
    else
        decode(path, out);
}

// The open file behind a path that is libfuse's hidden name of an open file whose name went: the file's
// own value (the call's, when it came with one). Null when no open file has that name (libfuse's check
// of a free hidden name, or a stray call).
FileSystemUserData hiddenOpenFile(UserFileSystemSession* s, const char* path, const fuse_file_info* fi)
{
    if (fi)
        if (FileSystemUserData data = s->userDataOf(fi->fh))
            return data;
    return s->openFileWithHiddenName(QString::fromUtf8(path));
}

int failure(const FileSystemError& error, int defaultErrno)
{
    return -errnoForError(error, defaultErrno);
}

uint64_t keepUserData(UserFileSystemSession* s, FileSystemUserData data, const QString& path)
{
    return s->keepOpenFile(std::move(data), path);
}

FileSystemUserData userDataOf(UserFileSystemSession* s, const fuse_file_info* fi)
{
    return fi ? s->userDataOf(fi->fh) : FileSystemUserData();
}

// A time of utimensat as the delegate gets it: the date with its nanoseconds (UTIME_NOW: now).
void insertTime(QVariantMap* attributes, const QString& dateKey, timespec t)
{
    if (t.tv_nsec == UTIME_NOW)
        ::clock_gettime(CLOCK_REALTIME, &t);
    FileAttributes::insertDate(attributes, dateKey, qint64(t.tv_sec) * 1000000000 + t.tv_nsec);
}

bool isUserNamespace(const char* name)
{
    return std::strncmp(name, "user.", 5) == 0 && QByteArrayView(name).isValidUtf8();
}

// Copies a list or value out the way the xattr calls want it: the size alone for size 0, ERANGE when it
// does not fit.
int copyOut(const QByteArray& bytes, char* buffer, size_t size)
{
    if (size == 0)
        return int(bytes.size());
    if (size < size_t(bytes.size()))
        return -ERANGE;
    std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
    return int(bytes.size());
}

void* opInit(fuse_conn_info* conn, fuse_config* cfg)
{
    // A file removed while open keeps a hidden name inside libfuse (never shown, never sent to the server),
    // so that fstat, fchmod and ftruncate of the open file still reach it, as on a local disk.
    cfg->hard_remove = 0;
    // Names and attributes are kept for a second, as libfuse does by default; what the volume changes
    // itself it tells the kernel at once (KernelCacheInvalidation). Missing names are never kept, so an
    // item the server adds shows at the next listing.
    cfg->entry_timeout = kEntryAndAttributeTimeout;
    cfg->attr_timeout = kEntryAndAttributeTimeout;
    cfg->negative_timeout = 0;
    cfg->kernel_cache = 0;
    cfg->auto_cache = 0;
    cfg->direct_io = 0;
    cfg->use_ino = 0;
    cfg->nullpath_ok = 0;
    cfg->set_uid = 1;
    cfg->uid = getuid();
    cfg->set_gid = 1;
    cfg->gid = getgid();
    // Truncation on open comes with the open (opOpen cuts the file through its new handle): as a size
    // change of its own, without a handle, it would look like truncate(1) and send the empty file at once,
    // while the program that opened it is still writing.
    if (conn->capable & FUSE_CAP_ATOMIC_O_TRUNC)
        conn->want |= FUSE_CAP_ATOMIC_O_TRUNC;
    conn->want &= ~unsigned(FUSE_CAP_WRITEBACK_CACHE);
    // The kernel drops a file's cached pages at every open (kernel_cache and auto_cache are off), so the
    // check of the attributes before each read would only cost a path lookup per read.
    conn->want &= ~unsigned(FUSE_CAP_AUTO_INVAL_DATA);
    // Every part of a listing comes with the entries' attributes (the readdir callback fills them all at
    // once), not only its first part: the kernel's adaptive choice would look the other names up one by one.
    conn->want &= ~unsigned(FUSE_CAP_READDIRPLUS_AUTO);
    conn->max_write = kMaxWrite;

    UserFileSystemSession* s = session();
    s->postDidMount();
    return s;
}

// The delegate's attributes of the item as the kernel gets them: 0, or -EIO.
int statOfAttributes(const QString& p, const QVariantMap& attributes, struct stat* st)
{
    if (!FileAttributes::toStat(attributes, st)) {
        Log::write(QStringLiteral("WARRING:attributes of %1 name no file type the volume can show").arg(p));
        return -EIO;
    }
    st->st_uid = getuid();
    st->st_gid = getgid();
    // The preferred I/O size: programs that size their buffers by it (cat, cp) then read a megabyte at a
    // time, the largest read the kernel passes on, so a sequential read costs one ranged request per
    // megabyte instead of one per 128 KiB.
    st->st_blksize = blksize_t(kMaxWrite);
    return 0;
}

// The attributes of the item as the kernel gets them: 0, or the error to answer (a negative errno).
int statOfItem(UserFileSystemSession* s, const QString& p, const FileSystemUserData& userData, struct stat* st)
{
    FileSystemError error;
    const std::optional<QVariantMap> attributes = s->delegate->attributesOfItemAtPath(p, userData, &error);
    if (!attributes)
        return failure(error, kAttributesErrno);
    return statOfAttributes(p, *attributes, st);
}

int opGetattr(const char* path, struct stat* st, fuse_file_info* fi)
{
    UserFileSystemSession* s = session();
    if (path && UserFileSystemSession::isHiddenPath(path)) {
        const FileSystemUserData open = hiddenOpenFile(s, path, fi);
        if (!open)
            return -ENOENT;
        const int failed = statOfItem(s, QString(), open, st);
        st->st_nlink = 0; // no name is left, as a local disk counts an unlinked open file
        return failed;
    }
    QString p;
    if (const int refused = decode(path, &p, ENOENT))
        return refused;
    return statOfItem(s, p, userDataOf(s, fi), st);
}

// A folder open for listing: its entries as the listing at offset 0 found them, so that the kernel's
// later requests for the rest of a long folder are answered from them, not by a new listing.
struct FolderListing {
    struct Entry {
        QByteArray name;
        bool known = false; // st holds the entry's attributes
        struct stat st = {};
    };
    std::vector<Entry> entries;
};

int opOpendir(const char*, fuse_file_info* fi)
{
    fi->fh = reinterpret_cast<uint64_t>(new FolderListing);
    return 0;
}

int opReleasedir(const char*, fuse_file_info* fi)
{
    delete reinterpret_cast<FolderListing*>(fi->fh);
    fi->fh = 0;
    return 0;
}

int listFolder(UserFileSystemSession* s, const QString& p, bool withAttributes, FolderListing* listing)
{
    FileSystemError error;
    std::optional<QList<FileSystemDelegate::ListedEntry>> listed;
    if (withAttributes) {
        listed = s->delegate->contentsAndAttributesOfDirectoryAtPath(p, &error);
    } else if (const std::optional<QStringList> names = s->delegate->contentsOfDirectoryAtPath(p, &error)) {
        listed.emplace();
        for (const QString& name : *names)
            listed->append({name, std::nullopt});
    }
    if (!listed)
        return failure(error, kListErrno);
    listing->entries.clear();
    listing->entries.push_back({".", false, {}});
    listing->entries.push_back({"..", false, {}});
    const QString folder = p.endsWith(QLatin1Char('/')) ? p : p + QLatin1Char('/');
    for (const FileSystemDelegate::ListedEntry& listedEntry : std::as_const(*listed)) {
        const QString& name = listedEntry.name;
        // A name the kernel could never look up again is left out rather than shown broken.
        if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")
            || name.contains(QLatin1Char('/')))
            continue;
        FolderListing::Entry entry{name.toUtf8(), false, {}};
        // When the kernel asks for them, each entry comes with its attributes, the same a lookup of its
        // name would answer: a listing followed by a stat of every name (ls -l, a file manager) then
        // costs no lookup per name. The delegate gives those it has at hand with the listing.
        if (withAttributes && entry.name.size() <= kNameMax) {
            entry.known = listedEntry.attributes ? statOfAttributes(folder + name, *listedEntry.attributes, &entry.st) == 0
                                                 : statOfItem(s, folder + name, FileSystemUserData(), &entry.st) == 0;
        }
        listing->entries.push_back(std::move(entry));
    }
    return 0;
}

int opReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, fuse_file_info* fi,
              fuse_readdir_flags flags)
{
    UserFileSystemSession* s = session();
    QString p;
    if (const int refused = decode(path, &p))
        return refused;
    FolderListing* listing = fi ? reinterpret_cast<FolderListing*>(fi->fh) : nullptr;
    if (!listing)
        return -EBADF;
    // Offset 0 (a new listing, or a rewind) asks the delegate again.
    if (offset <= 0 || listing->entries.empty()) {
        if (const int failed = listFolder(s, p, (flags & FUSE_READDIR_PLUS) != 0, listing))
            return failed;
        offset = 0;
    }
    // Each entry's offset is its number plus one: the kernel asks for the rest from there.
    for (size_t number = size_t(offset); number < listing->entries.size(); ++number) {
        const FolderListing::Entry& entry = listing->entries[number];
        if (fill(buffer, entry.name.constData(), entry.known ? &entry.st : nullptr, off_t(number + 1),
                 entry.known ? FUSE_FILL_DIR_PLUS : fuse_fill_dir_flags(0)) != 0)
            break;
    }
    return 0;
}

int setAttributes(const char* path, const QVariantMap& attributes, fuse_file_info* fi);

int opOpen(const char* path, fuse_file_info* fi)
{
    UserFileSystemSession* s = session();
    if (path && UserFileSystemSession::isHiddenPath(path))
        return -ENOENT;
    QString p;
    if (const int refused = decode(path, &p))
        return refused;
    FileSystemUserData data;
    FileSystemError error;
    if (!s->delegate->openFileAtPath(p, fi->flags & kPassedOpenFlags, &data, &error))
        return failure(error, kOpenErrno);
    // Without keep_cache the kernel drops the file's cached pages now; with it, a file read before is
    // read again from memory, as long as its content has not changed since.
    fi->keep_cache = s->delegate->keepsCachedContentOfFileAtPath(p, data) ? 1 : 0;
    fi->fh = keepUserData(s, std::move(data), p);
    fi->direct_io = 0;
    if ((fi->flags & O_TRUNC) != 0) {
        if (const int refused = setAttributes(path, {{NSFileSize, qint64(0)}}, fi)) {
            s->delegate->releaseFileAtPath(p, s->takeOpenFile(fi->fh));
            fi->fh = 0;
            return refused;
        }
        fi->keep_cache = 0;
    }
    return 0;
}

int opCreate(const char* path, mode_t mode, fuse_file_info* fi)
{
    UserFileSystemSession* s = session();
    QString p;
    if (const int refused = decode(path, &p))
        return refused;
    FileSystemUserData data;
    FileSystemError error;
    const QVariantMap attributes{{NSFilePosixPermissions, qint64(mode & 07777)}};
    if (!s->delegate->createFileAtPath(p, attributes, &data, &error))
        return failure(error, kCreateErrno);
    fi->fh = keepUserData(s, std::move(data), p);
    fi->direct_io = 0;
    fi->keep_cache = 0;
    return 0;
}

int opRelease(const char* path, fuse_file_info* fi)
{
    UserFileSystemSession* s = session();
    QString p;
    decodeOpenFilePath(path, &p);
    s->delegate->releaseFileAtPath(p, s->takeOpenFile(fi->fh));
    return 0;
}

int opRead(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* fi)
{
    UserFileSystemSession* s = session();
    QString p;
    decodeOpenFilePath(path, &p);
    FileSystemError error;
    const qint64 count = s->delegate->readFileAtPath(p, userDataOf(s, fi), buffer, size, offset, &error);
    if (count < 0)
        return failure(error, kReadWriteErrno);
    return int(qMin<quint64>(quint64(count), size));
}

int opWrite(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info* fi)
{
    UserFileSystemSession* s = session();
    QString p;
    decodeOpenFilePath(path, &p);
    FileSystemError error;
    const qint64 count = s->delegate->writeFileAtPath(p, userDataOf(s, fi), buffer, size, offset, &error);
    if (count < 0)
        return failure(error, kReadWriteErrno);
    return int(qMin<quint64>(quint64(count), size));
}

int opFallocate(const char* path, int mode, off_t offset, off_t length, fuse_file_info* fi)
{
    UserFileSystemSession* s = session();
    QString p;
    decodeOpenFilePath(path, &p);
    FileSystemError error;
    if (!s->delegate->preallocateFileAtPath(p, userDataOf(s, fi), mode, offset, length, &error))
        return failure(error, kPreallocateErrno);
    return 0;
}

int opMkdir(const char* path, mode_t mode)
{
    UserFileSystemSession* s = session();
    QString p;
    if (const int refused = decode(path, &p))
        return refused;
    FileSystemError error;
    const QVariantMap attributes{{NSFilePosixPermissions, qint64(mode & 07777)}};
    if (!s->delegate->createDirectoryAtPath(p, attributes, &error))
        return failure(error, kCreateErrno);
    return 0;
}

int opUnlink(const char* path)
{
    // libfuse's own removal of a hidden name at the last close: the file went from the volume and the
    // server when the program removed it.
    if (path && UserFileSystemSession::isHiddenPath(path))
        return 0;
    UserFileSystemSession* s = session();
    QString p;
    if (const int refused = decode(path, &p))
        return refused;
    FileSystemError error;
    if (!s->delegate->removeItemAtPath(p, &error))
        return failure(error, kRemoveErrno);
    s->forgetRemovedPath(p);
    return 0;
}

int opRmdir(const char* path)
{
    UserFileSystemSession* s = session();
    QString p;
    if (const int refused = decode(path, &p))
        return refused;
    FileSystemError error;
    if (!s->delegate->removeDirectoryAtPath(p, &error))
        return failure(error, kRemoveErrno);
    return 0;
}

// libfuse's rename of an open file to its hidden name. For an unlink it is the removal itself; for a
// rename over the open file, the rename that follows replaces it (the delegate sees that rename alone).
int hideOpenFile(UserFileSystemSession* s, const QString& path, const QString& hiddenPath)
{
    const uint32_t opcode = UserFileSystemSession::currentRequestOpcode();
    if (opcode != UserFileSystemSession::kRenameOpcode && opcode != UserFileSystemSession::kRename2Opcode) {
        FileSystemError error;
        if (!s->delegate->removeItemAtPath(path, &error))
            return failure(error, kRemoveErrno);
        s->hideOpenFiles(path, hiddenPath);
        s->forgetRemovedPath(path);
        return 0;
    }
    s->hideOpenFiles(path, hiddenPath);
    return 0;
}

int opRename(const char* from, const char* to, unsigned int flags)
{
    // RENAME_NOREPLACE is checked by the kernel before the request comes (names are looked up afresh);
    // an exchange of two names has no delegate operation.
    if (flags & ~unsigned(RENAME_NOREPLACE))
        return -EINVAL;
    UserFileSystemSession* s = session();
    if (from && UserFileSystemSession::isHiddenPath(from))
        return -ENOENT;
    QString source;
    QString destination;
    int refused = decode(from, &source);
    if (refused == 0 && to && UserFileSystemSession::isHiddenPath(to))
        return hideOpenFile(s, source, QString::fromUtf8(to));
    if (refused == 0)
        refused = decode(to, &destination);
    if (refused != 0)
        return refused;
    FileSystemError error;
    if (!s->delegate->moveItemAtPath(source, destination, &error))
        return failure(error, kMoveErrno);
    s->followRename(source, destination);
    return 0;
}

int opLink(const char* from, const char* to)
{
    UserFileSystemSession* s = session();
    QString source;
    QString destination;
    int refused = decode(from, &source);
    if (refused == 0)
        refused = decode(to, &destination);
    if (refused != 0)
        return refused;
    FileSystemError error;
    if (!s->delegate->linkItemAtPath(source, destination, &error))
        return failure(error, kLinkErrno);
    return 0;
}

// Symbolic links and special files have no delegate operation: refused as a volume without them does.
int opSymlink(const char*, const char*) { return -EPERM; }
int opMknod(const char*, mode_t, dev_t) { return -EPERM; }

int setAttributes(const char* path, const QVariantMap& attributes, fuse_file_info* fi)
{
    if (attributes.isEmpty())
        return 0;
    UserFileSystemSession* s = session();
    QString p;
    FileSystemUserData userData;
    if (path && UserFileSystemSession::isHiddenPath(path)) {
        // An open file without a name: the change is made on the open file itself.
        userData = hiddenOpenFile(s, path, fi);
        if (!userData)
            return -ENOENT;
    } else if (const int refused = decode(path, &p)) {
        return refused;
    } else {
        userData = userDataOf(s, fi);
    }
    FileSystemError error;
    if (!s->delegate->setAttributes(attributes, p, userData, &error))
        return failure(error, kSetAttributesErrno);
    return 0;
}

int opChmod(const char* path, mode_t mode, fuse_file_info* fi)
{
    return setAttributes(path, {{NSFilePosixPermissions, qint64(mode & 07777)}}, fi);
}

int opChown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi)
{
    QVariantMap attributes;
    if (uid != uid_t(-1))
        attributes.insert(NSFileOwnerAccountID, qint64(uid));
    if (gid != gid_t(-1))
        attributes.insert(NSFileGroupOwnerAccountID, qint64(gid));
    return setAttributes(path, attributes, fi);
}

int opTruncate(const char* path, off_t size, fuse_file_info* fi)
{
    return setAttributes(path, {{NSFileSize, qint64(size)}}, fi);
}

int opUtimens(const char* path, const timespec times[2], fuse_file_info* fi)
{
    QVariantMap attributes;
    if (times[0].tv_nsec != UTIME_OMIT)
        insertTime(&attributes, kGMUserFileSystemFileAccessDateKey, times[0]);
    if (times[1].tv_nsec != UTIME_OMIT)
        insertTime(&attributes, NSFileModificationDate, times[1]);
    return setAttributes(path, attributes, fi);
}

int opStatfs(const char* path, struct statvfs* st)
{
    UserFileSystemSession* s = session();
    QString p;
    decode(path, &p);
    FileSystemError error;
    const std::optional<QVariantMap> attributes = s->delegate->attributesOfFileSystemForPath(p, &error);
    if (!attributes)
        return failure(error, kFileSystemErrno);
    FileAttributes::toStatvfs(*attributes, st);
    return 0;
}

// Extended attributes: only the "user." namespace belongs to the documents. The kernel asks for others
// by itself (security.capability before every write, ACLs, SELinux labels): they are answered here,
// without a lookup behind the volume, as a volume without ACLs and security labels answers them: not
// supported, for reading as for setting. Programs take that as the volume's answer for every file (ls -l
// then stops asking for each one), and the kernel only stops passing on extended-attribute calls at
// ENOSYS, so the "user." ones still come.
int opGetxattr(const char* path, const char* name, char* value, size_t size)
{
    if (!isUserNamespace(name))
        return -EOPNOTSUPP;
    UserFileSystemSession* s = session();
    QString p;
    if (const int refused = decode(path, &p, ENODATA))
        return refused;
    FileSystemError error;
    const std::optional<QByteArray> data =
        s->delegate->valueOfExtendedAttribute(QString::fromUtf8(name), p, 0, &error);
    if (!data)
        return failure(error, kGetExtendedErrno);
    return copyOut(*data, value, size);
}

int opListxattr(const char* path, char* list, size_t size)
{
    UserFileSystemSession* s = session();
    QString p;
    if (const int refused = decode(path, &p))
        return refused;
    FileSystemError error;
    const std::optional<QStringList> names = s->delegate->extendedAttributesOfItemAtPath(p, &error);
    if (!names)
        return failure(error, kListExtendedErrno);
    QByteArray packed;
    for (const QString& name : *names) {
        const QByteArray bytes = name.toUtf8();
        if (!bytes.startsWith("user.") || bytes.size() <= 5 || bytes.contains('\0'))
            continue;
        packed += bytes;
        packed += '\0';
    }
    return copyOut(packed, list, size);
}

int opSetxattr(const char* path, const char* name, const char* value, size_t size, int flags)
{
    if (!isUserNamespace(name))
        return -EOPNOTSUPP;
    UserFileSystemSession* s = session();
    QString p;
    if (const int refused = decode(path, &p))
        return refused;
    FileSystemError error;
    if (!s->delegate->setExtendedAttribute(QString::fromUtf8(name), p, QByteArray(value, qsizetype(size)), 0, flags,
                                           &error))
        return failure(error, kSetExtendedErrno);
    return 0;
}

int opRemovexattr(const char* path, const char* name)
{
    if (!isUserNamespace(name))
        return -EOPNOTSUPP;
    UserFileSystemSession* s = session();
    QString p;
    if (const int refused = decode(path, &p))
        return refused;
    FileSystemError error;
    if (!s->delegate->removeExtendedAttribute(QString::fromUtf8(name), p, &error))
        return failure(error, kRemoveExtendedErrno);
    return 0;
}

fuse_operations makeOperations()
{
    fuse_operations ops{};
    ops.init = opInit;
    ops.getattr = opGetattr;
    ops.opendir = opOpendir;
    ops.readdir = opReaddir;
    ops.releasedir = opReleasedir;
    ops.open = opOpen;
    ops.create = opCreate;
    ops.release = opRelease;
    ops.read = opRead;
    ops.write = opWrite;
    ops.fallocate = opFallocate;
    ops.mkdir = opMkdir;
    ops.unlink = opUnlink;
    ops.rmdir = opRmdir;
    ops.rename = opRename;
    ops.link = opLink;
    ops.symlink = opSymlink;
    ops.mknod = opMknod;
    ops.chmod = opChmod;
    ops.chown = opChown;
    ops.truncate = opTruncate;
    ops.utimens = opUtimens;
    ops.statfs = opStatfs;
    ops.getxattr = opGetxattr;
    ops.listxattr = opListxattr;
    ops.setxattr = opSetxattr;
    ops.removexattr = opRemovexattr;
    return ops;
}

} // namespace

const fuse_operations& userFileSystemOperations()
{
    static const fuse_operations operations = makeOperations();
    return operations;
}
