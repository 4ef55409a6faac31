#pragma once
// The shared settings file "clearCache.plist": two per-user flags about clearing the cache when the disk
// service quits. Keys of the inner dictionaries are the plain user ids; many users share the file, and a
// missing entry reads as false.
//
// Nothing is kept in memory: every operation reads the file anew, so a change written by one program is
// seen by the next read of the other. Both programs rewrite the file, so every read-modify-write holds an
// advisory lock (flock) on "clearCache.plist.lock" beside it, and neither loses the other's entries. The
// file itself is always replaced whole and atomically, so readers need no lock.
#include <QString>
#include <QVariantMap>
#include <functional>

// true: the user's setting to clear the cache when the disk service quits is on.
inline const QString DVClearCacheKeySettingWindowFlag = QStringLiteral("ClearCacheSettingWindowFlag");
// true: the clear-cache reminder at quit is no longer shown to the user.
inline const QString DVClearCacheKeyShowAlertFlag = QStringLiteral("ClearCacheShowAlertFlag");

class DVClearCacheInformation {
public:
    // Creates an empty file at the path (with its folders) when none is there; the file is not read here.
    explicit DVClearCacheInformation(const QString& path);

    // The instance of the process on the shared "clearCache.plist", made on the first call (thread-safe).
    static DVClearCacheInformation& defaultClearCacheInformation();

    QString path() const { return path_; }

    // Gives the user both entries where they are missing, with the given value; existing entries are kept.
    // The file is written on every call.
    void initialClearCacheSettingWindowFlagAndClearCacheShowAlertFlag(bool flag, const QString& userID);

    bool clearCacheSettingWindowFlag(const QString& userID) const;
    bool clearCacheAlertFlag(const QString& userID) const;

    void updateClearCacheSettingWindowFlag(bool flag, const QString& userID);
    void updateClearCacheShowFlag(bool flag, const QString& userID);

private:
    bool flag(const QString& key, const QString& userID) const;
    // One locked read-modify-write of the whole file; what names the change for the log.
    void rewrite(const QString& what, const std::function<void(QVariantMap& root)>& change);

    const QString path_;
};
