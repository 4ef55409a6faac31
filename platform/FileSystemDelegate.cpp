/*
 * Gives the delegate's operations their fallback bodies, so that a subclass overrides just what it
 * serves. The bodies hold no state and leave the error and user-data outputs untouched. The
 * listing with attributes is the exception to plain refusal: it builds its answer from the plain
 * listing, so overriding that one serves both.
 */
#include "platform/FileSystemDelegate.h"

// Every default refuses without an error value: the layer answers the operation's default error number.

std::optional<QStringList> FileSystemDelegate::contentsOfDirectoryAtPath(const QString&, FileSystemError*)
{
    return std::nullopt;
}

std::optional<QList<FileSystemDelegate::ListedEntry>> FileSystemDelegate::contentsAndAttributesOfDirectoryAtPath(
    const QString& path, FileSystemError* error)
{
    // A virtual call, so a subclass's own listing runs here, and an error value it fills in
    // reaches the caller through the same pointer.
    const std::optional<QStringList> names = contentsOfDirectoryAtPath(path, error);
    // Only a missing answer is a failure. An empty folder gives a present but empty list and ends
    // as an empty list of entries.
    if (!names)
        return std::nullopt;
    QList<ListedEntry> entries;
    entries.reserve(names->size());
    // Order and count are kept: names "a" and "b" become two entries, both with nullopt
    // attributes, so the layer asks attributesOfItemAtPath about each.
    for (const QString& name : *names)
        entries.append({name, std::nullopt});
    return entries;
}

bool FileSystemDelegate::openFileAtPath(const QString&, int, FileSystemUserData*, FileSystemError*) { return false; }

void FileSystemDelegate::releaseFileAtPath(const QString&, const FileSystemUserData&) {}

bool FileSystemDelegate::keepsCachedContentOfFileAtPath(const QString&, const FileSystemUserData&)
{
    return false;
}

// The refusal must be -1: a 0 would read as the end of the file, and a failed read would pass for
// an empty file.
qint64 FileSystemDelegate::readFileAtPath(const QString&, const FileSystemUserData&, char*, quint64, qint64,
                                          FileSystemError*)
{
    return -1;
}

qint64 FileSystemDelegate::writeFileAtPath(const QString&, const FileSystemUserData&, const char*, quint64, qint64,
                                           FileSystemError*)
{
    return -1;
}

bool FileSystemDelegate::preallocateFileAtPath(const QString&, const FileSystemUserData&, int, qint64, qint64,
                                               FileSystemError*)
{
    return false;
}

bool FileSystemDelegate::createDirectoryAtPath(const QString&, const QVariantMap&, FileSystemError*) { return false; }

bool FileSystemDelegate::createFileAtPath(const QString&, const QVariantMap&, FileSystemUserData*, FileSystemError*)
{
    return false;
}

bool FileSystemDelegate::moveItemAtPath(const QString&, const QString&, FileSystemError*) { return false; }

bool FileSystemDelegate::removeDirectoryAtPath(const QString&, FileSystemError*) { return false; }

bool FileSystemDelegate::removeItemAtPath(const QString&, FileSystemError*) { return false; }

bool FileSystemDelegate::linkItemAtPath(const QString&, const QString&, FileSystemError*) { return false; }

bool FileSystemDelegate::exchangeDataOfItemAtPath(const QString&, const QString&, FileSystemError*) { return false; }

std::optional<QVariantMap> FileSystemDelegate::attributesOfItemAtPath(const QString&, const FileSystemUserData&,
                                                                      FileSystemError*)
{
    return std::nullopt;
}

std::optional<QVariantMap> FileSystemDelegate::attributesOfFileSystemForPath(const QString&, FileSystemError*)
{
    return std::nullopt;
}

// A delegate that opens files for writing needs its own version: the truncation after an O_TRUNC
// open arrives here and is refused by this one.
bool FileSystemDelegate::setAttributes(const QVariantMap&, const QString&, const FileSystemUserData&,
                                       FileSystemError*)
{
    return false;
}

// Unlike nullopt, an empty list would be a success saying that the item has no extended
// attributes.
std::optional<QStringList> FileSystemDelegate::extendedAttributesOfItemAtPath(const QString&, FileSystemError*)
{
    return std::nullopt;
}

std::optional<QByteArray> FileSystemDelegate::valueOfExtendedAttribute(const QString&, const QString&, qint64,
                                                                       FileSystemError*)
{
    return std::nullopt;
}

bool FileSystemDelegate::setExtendedAttribute(const QString&, const QString&, const QByteArray&, qint64, int,
                                              FileSystemError*)
{
    return false;
}

bool FileSystemDelegate::removeExtendedAttribute(const QString&, const QString&, FileSystemError*) { return false; }
