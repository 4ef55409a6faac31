// DVBackupFolder: naming of cache entries, the plain keyed entries and the folder size. The two
// clean-ups that consult the item store are in DVBackupFolderClearing.cpp.
#include "cache/DVBackupFolder.h"

#include "cache/CacheFiles.h"
#include "platform/Log.h"
#include "session/StringMD5.h"
#include "store/DVItemManager.h"
#include "store/PathComponents.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// A taken name gets a random suffix; a few are tried, so two entries never share a path.
constexpr int suffixAttempts = 8;

// Whole seconds in UTC; fractions of a file time are dropped.
QDateTime dateOfSeconds(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); }

} // namespace

std::unique_ptr<DVBackupFolder> DVBackupFolder::folderWithPath(const QString& path, DVItemManager* itemStore)
{
    return std::make_unique<DVBackupFolder>(path, noCap, noExpiry, itemStore);
}

// The limits are only stored here; nothing is cleaned up until a setter or a clean-up is called.
DVBackupFolder::DVBackupFolder(const QString& cachePath, quint64 maxCacheBytes, double cacheExpireDuration,
                               DVItemManager* itemStore)
    : path_(cachePath), maxCacheBytes_(maxCacheBytes), cacheExpireDuration_(cacheExpireDuration), itemStore_(itemStore)
{
    CacheFiles::makePrivateFolder(path_);
}

// Asked anew on each call: without a store of its own, the folder uses the manager that exists at
// that moment.
DVItemManager* DVBackupFolder::itemStore() const
{
    return itemStore_ ? itemStore_ : DVItemManager::existingManager();
}

// Null and empty differ: an empty key is hashed like any text, a null one stays null.
QString DVBackupFolder::md5(const QString& text)
{
    return text.isNull() ? QString() : MD5::md5(text);
}

// A null key would give the cache folder itself with a trailing slash. That is why the methods
// taking a key test for null first; without the test, clearCacheWithKey would remove the whole
// folder.
QString DVBackupFolder::plainEntryPath(const QString& key) const
{
    return path_ + QLatin1Char('/') + md5(key);
}

// Attempt 0 is the plain name the keyed methods look up. Later attempts are random, so the same
// arguments give another path each time.
QString DVBackupFolder::entryPath(const QString& key, int attempt) const
{
    if (attempt == 0)
        return plainEntryPath(key);
    // An unsigned 32-bit number, written as a signed one (so it may start with "-").
    const qint32 suffix = qint32(QRandomGenerator::global()->generate());
    // For example, 4294967295 becomes "-1" after the hash.
    return plainEntryPath(key) + QString::number(suffix);
}

// Tries the plain name, then up to eight suffixed ones. The caller must keep the returned path: a
// suffixed file is not found through dataForKey or clearCacheWithKey.
QString DVBackupFolder::createFileWithKey(const QString& key)
{
    if (key.isNull())
        return {};
    int error = 0;
    for (int attempt = 0; attempt <= suffixAttempts; ++attempt) {
        const QString path = entryPath(key, attempt);
        if (CacheFiles::createNewFile(path, &error))
            return path;
        // Only a taken name is worth another try; a full disk or a missing folder would fail under
        // every name.
        if (error != EEXIST)
            break;
    }
    Log::write(QStringLiteral("ERROR: no cache file could be made for %1 in %2: %3")
                   .arg(key, path_, QString::fromLocal8Bit(std::strerror(error))));
    return {};
}

// Works like createFileWithKey, but after a failure returns the last path tried, so a non-empty
// result does not prove that the folder exists.
QString DVBackupFolder::createDirectoryWithKey(const QString& key)
{
    if (key.isNull())
        return {};
    int error = 0;
    QString path;
    for (int attempt = 0; attempt <= suffixAttempts; ++attempt) {
        path = entryPath(key, attempt);
        if (CacheFiles::createNewFolder(path, &error))
            return path;
        if (error != EEXIST)
            break;
    }
    Log::write(QStringLiteral("ERROR: no cache folder could be made for %1 at %2: %3")
                   .arg(key, path, QString::fromLocal8Bit(std::strerror(error))));
    return path;
}

// Takes effect at once: entries already too old under the new duration are dealt with before this
// returns.
void DVBackupFolder::setCacheExpireDuration(double seconds)
{
    cacheExpireDuration_ = seconds;
    clearExpiredCache();
}

// Lowering the limit trims at once, on the calling thread.
void DVBackupFolder::setMaxCacheBytes(quint64 bytes)
{
    maxCacheBytes_ = bytes;
    clearCacheToMaxBytes();
}

// True for a folder under the key as well, for which dataForKey gives nothing.
bool DVBackupFolder::cacheDataExistForKey(const QString& key) const
{
    return !key.isNull() && QFileInfo::exists(plainEntryPath(key));
}

// A missing, unreadable or empty entry all give an empty array; cacheDataExistForKey tells a
// missing one apart.
QByteArray DVBackupFolder::dataForKey(const QString& key) const
{
    if (key.isNull())
        return {};
    QFile file(plainEntryPath(key));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool DVBackupFolder::storeData(const QByteArray& data, const QString& key)
{
    return !key.isNull() && CacheFiles::writeAtomically(plainEntryPath(key), data);
}

void DVBackupFolder::clearCacheWithKey(const QString& key)
{
    if (key.isNull())
        return;
    const QString path = plainEntryPath(key);
    // A link to a folder is removed as a link; going into it would delete what it points to,
    // outside the cache.
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
        QDir(path).removeRecursively();
    else
        CacheFiles::removeFile(path);
}

// Empties the folder but keeps it, so new entries can be made right away. The System filter lists
// dangling links too, which would otherwise stay behind.
void DVBackupFolder::clearAllCache()
{
    const QDir folder(path_);
    for (const QFileInfo& entry : folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            CacheFiles::removeFile(entry.filePath());
    }
}

// Adds up the lengths of everything below the folder, subfolders included, not the disk blocks
// used: a sparse file counts in full. lstat counts a link itself, not its target.
quint64 DVBackupFolder::currentCacheSize() const
{
    quint64 total = 0;
    QDirIterator entries(path_, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        entries.next();
        struct stat info {};
        if (::lstat(QFile::encodeName(entries.filePath()).constData(), &info) == 0)
            total += quint64(info.st_size);
    }
    return total;
}

// When the file cannot be read the answer is now, so it looks freshly used and not long expired.
QDateTime DVBackupFolder::getFileAccessLastDateOfFile(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QDateTime::currentDateTimeUtc();
    return dateOfSeconds(info.st_atim.tv_sec);
}

// The change time also moves when mode, owner or name change, not only with the content.
QDateTime DVBackupFolder::getFileChangeLastDateOfFile(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QDateTime::currentDateTimeUtc();
    return dateOfSeconds(info.st_ctim.tv_sec);
}

// An entry has expired only when every known date is older than the duration in seconds. With a
// duration of 100, ages of 500, 500 and 40 keep it, because of the 40. Without a valid date it is
// kept.
bool DVBackupFolder::hasExpired(const QDateTime& created, const QDateTime& accessed, const QDateTime& changed,
                                const QDateTime& now, double duration)
{
    bool anyDate = false;
    for (const QDateTime& date : {created, accessed, changed}) {
        if (!date.isValid())
            continue;
        anyDate = true;
        const double age = double(date.msecsTo(now)) / 1000.0;
        // An age equal to the duration does not count as expired.
        if (!(age > duration))
            return false;
    }
    return anyDate;
}

// Lists the path's prefixes from the shortest to the full path. The root goes into the running
// prefix but not into the list: components "/", "a" and "b" give "/a" and "/a/b".
QStringList DVBackupFolder::arrDisplayPath(const QString& displayPath)
{
    const QStringList components = PathComponents::pathComponents(displayPath);
    QStringList prefixes;
    QString prefix;
    for (const QString& component : components) {
        prefix = PathComponents::stringByAppendingPathComponent(prefix, component);
        if (component != QLatin1String("/"))
            prefixes << prefix;
    }
    return prefixes;
}

void DVBackupFolder::clearCacheToMaxBytes()
{
    // Measured once; later passes go on from the value the removals leave, which saves walking the
    // tree again.
    quint64 size = currentCacheSize();
    while (size > maxCacheBytes_) {
        const quint64 trimmed = removeLastFileInCacheFolderWithCurrentCacheSize(size, maxCacheBytes_);
        if (trimmed >= size)
            break; // nothing could be deleted
        size = trimmed;
    }
}

// Returns the size left after one pass, an estimate made by subtraction. With a limit of 100 and a
// size of 250, oldest entries of 60, 50 and 80 bring it to 190, 140 and 60, and the pass stops.
quint64 DVBackupFolder::removeLastFileInCacheFolderWithCurrentCacheSize(quint64 currentSize, quint64 maxSize)
{
    // Up to five of the oldest entries by creation date (the change time where none is kept). Cache
    // folders are never trimmed, and neither are files that hold content not yet on the server.
    QList<QPair<QDateTime, QFileInfo>> candidates;
    for (const QFileInfo& entry :
         QDir(path_).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.isDir() || !mayTrimEntry(entry.filePath()))
            continue;
        QDateTime created = entry.birthTime();
        if (!created.isValid())
            created = entry.metadataChangeTime();
        // Without any date the entry has no place in the order, so it is left alone.
        if (!created.isValid())
            continue;
        candidates.append({created, entry});
    }
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    candidates = candidates.mid(0, 5);

    quint64 size = currentSize;
    for (const auto& [created, entry] : std::as_const(candidates)) {
        if (size <= maxSize)
            break;
        // Read before the removal, after which there is no file left to ask.
        const quint64 entrySize = quint64(entry.size());
        // The size is unsigned: an entry that grew since the measurement must not wrap it round to
        // a huge number. A failed removal leaves it unchanged.
        if (CacheFiles::removeFile(entry.filePath()))
            size = size > entrySize ? size - entrySize : 0;
    }
    return size;
}
