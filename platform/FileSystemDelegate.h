#pragma once
// What the mounted volume asks of the code behind it. UserFileSystem calls these operations on its own
// serving threads, several at once (the delegate serialises what must not overlap), with display paths: the path inside
// the volume, "/" for its root. Names are UTF-8; a path that is not valid UTF-8, or that has a name
// longer than 255 bytes (answered ENAMETOOLONG), never gets here.
//
// Every operation that can fail answers false, -1 or an empty optional and may fill in *error (the layer
// always passes a pointer to an empty value). Which error number the program on the other side sees is
// decided by errnoForError (platform/FileSystemError.h): a POSIX-domain code passes, anything else, or no
// error value at all, becomes the operation's default (listed in UserFileSystemOperations.cpp).
//
// The default implementations refuse (no error value), so a delegate implements what it serves.
#include "platform/FileSystemError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

// The per-open value of an open file: the delegate makes it at open or create, the layer keeps it until
// release and hands it back on every call on that open file. The delegate casts it back to its own type
// (std::static_pointer_cast); the layer only holds it.
using FileSystemUserData = std::shared_ptr<void>;

class FileSystemDelegate {
public:
    virtual ~FileSystemDelegate() = default;

    // Around the mount: before the volume is mounted, and after the kernel has ended it (the loop has
    // stopped; no operation follows).
    virtual void willMount() {}
    virtual void willUnmount() {}

    // Names of a folder's children, without "." and "..".
    virtual std::optional<QStringList> contentsOfDirectoryAtPath(const QString& path, FileSystemError* error);
    // One child of a listing that shows attributes (readdirplus): its name and, where the delegate has it
    // at hand, what attributesOfItemAtPath of its path would answer (nullopt: the layer asks that).
    struct ListedEntry {
        QString name;
        std::optional<QVariantMap> attributes;
    };
    // The children with their attributes. The default: contentsOfDirectoryAtPath's names, none with
    // attributes.
    virtual std::optional<QList<ListedEntry>> contentsAndAttributesOfDirectoryAtPath(const QString& path,
                                                                                     FileSystemError* error);

    // mode: the open flags: the access mode (O_RDONLY, O_WRONLY, O_RDWR) with O_APPEND, O_SYNC, O_DSYNC
    // and O_DIRECT as the program gave them. Bits the kernel adds on its own (O_LARGEFILE) and bits that
    // only concern the descriptor are left out, so a plain write-only open arrives as exactly O_WRONLY.
    // O_TRUNC never arrives: the truncation follows the open as a setAttributes with NSFileSize 0 on the
    // path (the kernel sends it without the open's value).
    // On success *userData is the value later calls on this open file get back; on failure it is dropped.
    virtual bool openFileAtPath(const QString& path, int mode, FileSystemUserData* userData,
                                FileSystemError* error);
    // The last close of an open file. path is empty when the file has been removed meanwhile.
    virtual void releaseFileAtPath(const QString& path, const FileSystemUserData& userData);
    // Asked right after a successful open: true when what the kernel kept in its page cache from earlier
    // opens of the path is still the file's content, so reads may be served from there without a call.
    // The default, false, has every open start without cached content.
    virtual bool keepsCachedContentOfFileAtPath(const QString& path, const FileSystemUserData& userData);
    // Fills up to size bytes of buffer from offset; answers the count (fewer at the end of the file, 0 at
    // or past it) or -1.
    virtual qint64 readFileAtPath(const QString& path, const FileSystemUserData& userData, char* buffer,
                                  quint64 size, qint64 offset, FileSystemError* error);
    // Writes size bytes (at most 1 MiB per call) at offset; answers the count written or -1.
    virtual qint64 writeFileAtPath(const QString& path, const FileSystemUserData& userData, const char* buffer,
                                   quint64 size, qint64 offset, FileSystemError* error);
    // Reserves space (fallocate); options are the Linux fallocate mode bits as the program gave them.
    virtual bool preallocateFileAtPath(const QString& path, const FileSystemUserData& userData, int options,
                                       qint64 offset, qint64 length, FileSystemError* error);

    // attributes hold NSFilePosixPermissions (the mode the program asked for, umask applied).
    virtual bool createDirectoryAtPath(const QString& path, const QVariantMap& attributes, FileSystemError* error);
    // Creates and opens a new file; *userData as for openFileAtPath.
    virtual bool createFileAtPath(const QString& path, const QVariantMap& attributes, FileSystemUserData* userData,
                                  FileSystemError* error);
    virtual bool moveItemAtPath(const QString& source, const QString& destination, FileSystemError* error);
    virtual bool removeDirectoryAtPath(const QString& path, FileSystemError* error);
    virtual bool removeItemAtPath(const QString& path, FileSystemError* error);
    // A hard link from path to otherPath.
    virtual bool linkItemAtPath(const QString& path, const QString& otherPath, FileSystemError* error);
    // Content exchange of two files (a safe save on the other platform). Linux has no such call, so the
    // layer never asks for it; it stays part of the delegate's set of operations.
    virtual bool exchangeDataOfItemAtPath(const QString& path, const QString& otherPath, FileSystemError* error);

    // The item's attributes (keys of platform/FileAttributes.h). An answer counts even with an error value
    // beside it; it must name the file type (NSFileTypeDirectory or NSFileTypeRegular). userData is set
    // when the program asks about an open file (fstat), otherwise null.
    virtual std::optional<QVariantMap> attributesOfItemAtPath(const QString& path, const FileSystemUserData& userData,
                                                              FileSystemError* error);
    // NSFileSystemSize, NSFileSystemFreeSize, NSFileSystemNodes, NSFileSystemFreeNodes.
    virtual std::optional<QVariantMap> attributesOfFileSystemForPath(const QString& path, FileSystemError* error);
    // One call per change: NSFileSize (truncate), NSFilePosixPermissions (chmod), NSFileOwnerAccountID and
    // NSFileGroupOwnerAccountID (chown, only the ones given), NSFileModificationDate and
    // kGMUserFileSystemFileAccessDateKey (utimes, only the ones given). userData as for the attributes.
    virtual bool setAttributes(const QVariantMap& attributes, const QString& path, const FileSystemUserData& userData,
                               FileSystemError* error);

    // Extended attributes: only names of the "user." namespace get here.
    virtual std::optional<QStringList> extendedAttributesOfItemAtPath(const QString& path, FileSystemError* error);
    // position is always 0 on Linux.
    virtual std::optional<QByteArray> valueOfExtendedAttribute(const QString& name, const QString& path,
                                                               qint64 position, FileSystemError* error);
    // options: the Linux flags as given (XATTR_CREATE, XATTR_REPLACE); position always 0.
    virtual bool setExtendedAttribute(const QString& name, const QString& path, const QByteArray& value,
                                      qint64 position, int options, FileSystemError* error);
    virtual bool removeExtendedAttribute(const QString& name, const QString& path, FileSystemError* error);
};
