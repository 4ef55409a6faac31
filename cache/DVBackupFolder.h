#pragma once
// One cache folder of the signed-in account: the persistent one (cache files and folders of server
// items), the bitmap one, or the temporary one (items that exist only locally). Every entry sits directly
// in the folder and is named by the MD5 of its key (as a rule the item's display path), 32 upper-case
// hexadecimal digits, with a random decimal suffix when that name is taken.
//
// The folder is mode 0700 and its files 0600: they hold the user's documents.
//
// The two clean-ups look at the item store: the expiry sweep (files untouched for longer than
// cacheExpireDuration) and the quit clean-up (everything not in use). Neither ever deletes the cache file
// of an item whose content is not yet on the server: sync state 2, 4 or 5, or an upload record that is
// waiting or paused. Each works in the calling thread's item-store context and saves after every change.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <limits>
#include <memory>

class DVItem;
class DVItemManager;

class DVBackupFolder {
public:
    // A folder without cap and without expiry. The item store the clean-ups consult is the given one, or
    // the process's store (DVItemManager::managerWithName) when none is given.
    static std::unique_ptr<DVBackupFolder> folderWithPath(const QString& path, DVItemManager* itemStore = nullptr);
    // Makes the folder when missing (mode 0700); runs no sweep.
    DVBackupFolder(const QString& cachePath, quint64 maxCacheBytes, double cacheExpireDuration,
                   DVItemManager* itemStore = nullptr);
    DVBackupFolder(const DVBackupFolder&) = delete;
    DVBackupFolder& operator=(const DVBackupFolder&) = delete;

    const QString& path() const { return path_; }
    quint64 maxCacheBytes() const { return maxCacheBytes_; }
    double cacheExpireDuration() const { return cacheExpireDuration_; }

    // The path of a new empty cache file for the key (mode 0600), or a null string when none could be
    // made. An existing entry is never replaced: a taken name gets a suffix.
    QString createFileWithKey(const QString& key);
    // The path of a new cache folder for the key (mode 0700). The path is answered even when the folder
    // could not be made (the failure is logged).
    QString createDirectoryWithKey(const QString& key);

    // Stores the duration (seconds) and runs the expiry sweep at once, on the calling thread.
    void setCacheExpireDuration(double seconds);
    // Deletes the cache files that have expired (see the header comment for what is always kept).
    void clearExpiredCache();
    // Empties the folder of every file not in use, at quit.
    void clearNotSyncAndNotLockedFileCache();
    // Stores the cap and deletes the oldest entries until the folder fits.
    void setMaxCacheBytes(quint64 bytes);

    // Entries under the plain digest name of the key (no suffix rule).
    bool cacheDataExistForKey(const QString& key) const;
    QByteArray dataForKey(const QString& key) const;
    bool storeData(const QByteArray& data, const QString& key);
    void clearCacheWithKey(const QString& key);
    void clearAllCache();

    // The bytes of everything below the folder, recursively.
    quint64 currentCacheSize() const;
    // The last access / last status change of the file (whole seconds); now when stat fails.
    static QDateTime getFileAccessLastDateOfFile(const QString& path);
    static QDateTime getFileChangeLastDateOfFile(const QString& path);
    // The expiry rule: every one of the dates lies more than the duration before now. An invalid date
    // (a file system that keeps no creation time) does not count.
    static bool hasExpired(const QDateTime& created, const QDateTime& accessed, const QDateTime& changed,
                           const QDateTime& now, double duration);

    // The MD5 of the string's UTF-8 bytes as 32 upper-case hexadecimal digits; null for a null string.
    static QString md5(const QString& text);

    // Steps of the quit clean-up. dirContainsUsedFile: a direct child of the folder is held open by an
    // Office program and is not being transferred; the folder's display path is then added to the list.
    bool dirContainsUsedFile(QStringList& usedFolders, const std::shared_ptr<DVItem>& folder) const;
    // Every prefix of the display path, from the top-level folder down to the path itself.
    static QStringList arrDisplayPath(const QString& displayPath);

    static constexpr double noExpiry = std::numeric_limits<double>::max();
    static constexpr quint64 noCap = std::numeric_limits<quint64>::max();

private:
    // The entry name for the key: the digest, or the digest and a suffix when the plain name is taken.
    QString entryPath(const QString& key, int attempt) const;
    QString plainEntryPath(const QString& key) const;
    DVItemManager* itemStore() const;
    // The items (of any class) whose cache path is the path, in the calling thread's context; at most two,
    // enough to tell "none", "one" and "more than one". ok is false when the store could not be asked.
    QList<std::shared_ptr<DVItem>> itemsWithBackupPath(const QString& path, bool* ok) const;
    // True when the trim may delete the entry: no item holds unsent content in it.
    bool mayTrimEntry(const QString& path) const;
    void clearCacheToMaxBytes();
    quint64 removeLastFileInCacheFolderWithCurrentCacheSize(quint64 currentSize, quint64 maxSize);

    QString path_;
    quint64 maxCacheBytes_ = noCap;
    double cacheExpireDuration_ = noExpiry;
    DVItemManager* itemStore_ = nullptr;
};
