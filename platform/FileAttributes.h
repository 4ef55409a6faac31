#pragma once
// Attribute dictionaries of files and of the file system, in the file manager's standard keys, as the code
// behind the volume speaks them: conversion to and from struct stat / struct statvfs for the volume layer,
// and the file manager's calls on local files (the cache files behind the volume).
#include "platform/FileSystemError.h"

#include <QString>
#include <QVariantMap>
#include <optional>

struct stat;
struct statvfs;

// Item attributes.
inline const QString NSFileType = QStringLiteral("NSFileType");
inline const QString NSFileTypeDirectory = QStringLiteral("NSFileTypeDirectory");
inline const QString NSFileTypeRegular = QStringLiteral("NSFileTypeRegular");
inline const QString NSFileTypeSymbolicLink = QStringLiteral("NSFileTypeSymbolicLink");
inline const QString NSFileTypeSocket = QStringLiteral("NSFileTypeSocket");
inline const QString NSFileTypeCharacterSpecial = QStringLiteral("NSFileTypeCharacterSpecial");
inline const QString NSFileTypeBlockSpecial = QStringLiteral("NSFileTypeBlockSpecial");
inline const QString NSFileTypeUnknown = QStringLiteral("NSFileTypeUnknown");
inline const QString NSFileSize = QStringLiteral("NSFileSize");                          // qint64 bytes
inline const QString NSFileModificationDate = QStringLiteral("NSFileModificationDate"); // QDateTime
inline const QString NSFilePosixPermissions = QStringLiteral("NSFilePosixPermissions"); // mode & 07777
inline const QString NSFileReferenceCount = QStringLiteral("NSFileReferenceCount");
inline const QString NSFileOwnerAccountID = QStringLiteral("NSFileOwnerAccountID");
inline const QString NSFileGroupOwnerAccountID = QStringLiteral("NSFileGroupOwnerAccountID");
inline const QString NSFileOwnerAccountName = QStringLiteral("NSFileOwnerAccountName");
inline const QString NSFileGroupOwnerAccountName = QStringLiteral("NSFileGroupOwnerAccountName");
inline const QString NSFileSystemNumber = QStringLiteral("NSFileSystemNumber");
inline const QString NSFileSystemFileNumber = QStringLiteral("NSFileSystemFileNumber");
// The volume layer's own item keys: access and status-change dates (QDateTime), BSD file flags (number;
// Linux shows no such flags, so the volume ignores them).
inline const QString kGMUserFileSystemFileAccessDateKey = QStringLiteral("kGMUserFileSystemFileAccessDateKey");
inline const QString kGMUserFileSystemFileChangeDateKey = QStringLiteral("kGMUserFileSystemFileChangeDateKey");
inline const QString kGMUserFileSystemFileFlagsKey = QStringLiteral("kGMUserFileSystemFileFlagsKey");
// The same three dates to the nanosecond (qint64 since the epoch), beside the dates for what keeps more
// than milliseconds. Each counts only while it agrees with its date to the millisecond: a date put in
// its place from elsewhere (the server's time) is taken as it is.
inline const QString kFileModificationNanosecondsKey = QStringLiteral("kDVFileModificationNanoseconds");
inline const QString kFileAccessNanosecondsKey = QStringLiteral("kDVFileAccessNanoseconds");
inline const QString kFileChangeNanosecondsKey = QStringLiteral("kDVFileChangeNanoseconds");

// File-system attributes (qint64 each).
inline const QString NSFileSystemSize = QStringLiteral("NSFileSystemSize");
inline const QString NSFileSystemFreeSize = QStringLiteral("NSFileSystemFreeSize");
inline const QString NSFileSystemNodes = QStringLiteral("NSFileSystemNodes");
inline const QString NSFileSystemFreeNodes = QStringLiteral("NSFileSystemFreeNodes");
// Volume capabilities of the other platform's layer; nothing on Linux reads them.
inline const QString kGMUserFileSystemVolumeSupportsExtendedDatesKey =
    QStringLiteral("kGMUserFileSystemVolumeSupportsExtendedDatesKey");
inline const QString kGMUserFileSystemVolumeSupportsCaseSensitiveNamesKey =
    QStringLiteral("kGMUserFileSystemVolumeSupportsCaseSensitiveNamesKey");

namespace FileAttributes {

// Fills *st from an item's attributes. Only folders and regular files can be shown: any other type, or
// none, answers false. Permissions default to 0755 for a folder and 0644 for a file, the link count to 1;
// the access and change dates follow the modification date unless given. Owner and group are left 0 (the
// volume sets its own).
// Dates with nanoseconds: the date (to the millisecond) and its nanoseconds key (see above).
void insertDate(QVariantMap* attributes, const QString& dateKey, qint64 nanoseconds);
// The nanoseconds of the date at dateKey: its nanoseconds key where that agrees, else the date's own.
std::optional<qint64> nanosecondsOf(const QVariantMap& attributes, const QString& dateKey);
bool toStat(const QVariantMap& attributes, struct stat* st);
// The attributes the file manager reports for a stat result.
QVariantMap fromStat(const struct stat& st);

// Fills *st from file-system attributes (4 KiB blocks, names of up to 255 bytes); missing keys count 0.
void toStatvfs(const QVariantMap& attributes, struct statvfs* st);
QVariantMap fromStatvfs(const struct statvfs& st);

// The attributes of a local file or folder (not following a symbolic link), or nothing with the errno.
std::optional<QVariantMap> attributesOfItemAtPath(const QString& path, FileSystemError* error = nullptr);
// Gives a local item the permissions, owner and group IDs, and modification and access dates among the
// attributes; other keys are ignored (the size is not one of them: truncation is its own call). Stops at
// the first failing call, with its errno.
bool setAttributesOfItemAtPath(const QVariantMap& attributes, const QString& path, FileSystemError* error = nullptr);
// Sets a local file's inode flags (Linux's counterpart of the other platform's file flags, as the
// FS_IOC_SETFLAGS request takes them); false with the errno, also on a file system without them.
bool setFileFlags(const QString& path, quint32 flags, FileSystemError* error = nullptr);
// The attributes of the file system that holds path.
std::optional<QVariantMap> attributesOfFileSystemForPath(const QString& path, FileSystemError* error = nullptr);

} // namespace FileAttributes
