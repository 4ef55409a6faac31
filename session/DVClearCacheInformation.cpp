#include "session/DVClearCacheInformation.h"

#include "platform/Log.h"
#include "platform/PrivateFiles.h"
#include "platform/PropertyList.h"
#include "session/DVPathIndicator.h"
#include "session/FileManagerCreate.h"
#include "session/PathUtils.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

namespace {

// An exclusive flock on a lock file beside the settings file. The settings file itself cannot carry the
// lock: its atomic replacement puts a new file (a new inode) in its place.
class ExclusiveFileLock {
public:
    explicit ExclusiveFileLock(const QString& lockPath)
    {
        descriptor_ = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (descriptor_ < 0) {
            error_ = errno;
            return;
        }
        int result = 0;
        do {
            result = ::flock(descriptor_, LOCK_EX);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            error_ = errno;
            ::close(descriptor_);
            descriptor_ = -1;
        }
    }
    ~ExclusiveFileLock()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_); // closing the last descriptor releases the lock
    }
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    bool locked() const { return descriptor_ >= 0; }
    QString reason() const { return QString::fromLocal8Bit(std::strerror(error_)); }

private:
    int descriptor_ = -1;
    int error_ = 0;
};

// The root dictionary to start a rewrite from: what the file holds, or an empty one when the file is
// missing, empty or holds no dictionary. Empty optional when the file exists but cannot be read at all:
// writing then would throw away entries that are still there.
std::optional<QVariantMap> dictionaryToModify(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return QVariantMap();
    if (!file.open(QIODevice::ReadOnly)) {
        Log::write(QStringLiteral("ERROR: cannot read %1 to update it: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return QVariantMap();
    const QVariant root = PropertyList::fromData(bytes);
    if (root.typeId() != QMetaType::QVariantMap) {
        Log::write(QStringLiteral("WARRING: %1 holds no dictionary; it is written anew").arg(path));
        return QVariantMap();
    }
    return root.toMap();
}

} // namespace

DVClearCacheInformation::DVClearCacheInformation(const QString& path) : path_(path)
{
    if (path_.isEmpty()) {
        Log::write(QStringLiteral("ERROR: no path for clearCache.plist (the data home is unknown); "
                                  "the clear-cache flags are neither read nor written"));
        return;
    }
    if (!PathUtils::existFile(path_))
        FileManagerCreate::createFileIfNotExist(path_); // a failure is logged there
    PrivateFiles::makeFolder(QFileInfo(path_).absolutePath(), DVPathIndicator::pathForApplicationSupport());
    PrivateFiles::restrictFile(path_);
    PrivateFiles::restrictFile(path_ + QStringLiteral(".lock"));
}

DVClearCacheInformation& DVClearCacheInformation::defaultClearCacheInformation()
{
    static DVClearCacheInformation instance(DVPathIndicator::pathForclearCachePlist());
    return instance;
}

bool DVClearCacheInformation::flag(const QString& key, const QString& userID) const
{
    if (path_.isEmpty())
        return false;
    const std::optional<QVariantMap> root = PropertyList::readDictionary(path_);
    if (!root)
        return false;
    const QVariant flags = root->value(key);
    if (flags.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariant value = flags.toMap().value(userID);
    return value.isValid() && value.toBool();
}

void DVClearCacheInformation::rewrite(const QString& what, const std::function<void(QVariantMap& root)>& change)
{
    if (path_.isEmpty()) {
        Log::write(QStringLiteral("ERROR: no path for clearCache.plist; %1 is not stored").arg(what));
        return;
    }
    FileManagerCreate::createDirectoryIfNotExist(QFileInfo(path_).absolutePath());
    const ExclusiveFileLock lock(path_ + QStringLiteral(".lock"));
    if (!lock.locked()) {
        // Without the lock the rewrite still happens: the user's change is kept, at the risk of a rare race.
        Log::write(QStringLiteral("ERROR: cannot lock %1.lock: %2").arg(path_, lock.reason()));
    }
    std::optional<QVariantMap> root = dictionaryToModify(path_);
    if (!root)
        return;
    change(*root);
    QString error;
    if (!PropertyList::writeAtomically(path_, *root, &error))
        Log::write(QStringLiteral("ERROR: failed to write %1 (%2): %3").arg(path_, what, error));
}

void DVClearCacheInformation::initialClearCacheSettingWindowFlagAndClearCacheShowAlertFlag(bool flag,
                                                                                          const QString& userID)
{
    rewrite(QStringLiteral("the first clear-cache entries"), [&](QVariantMap& root) {
        for (const QString& key : {DVClearCacheKeySettingWindowFlag, DVClearCacheKeyShowAlertFlag}) {
            // A missing or malformed inner dictionary is made anew.
            QVariantMap flags = root.value(key).toMap();
            if (!flags.contains(userID))
                flags.insert(userID, flag);
            root.insert(key, flags);
        }
    });
}

bool DVClearCacheInformation::clearCacheSettingWindowFlag(const QString& userID) const
{
    return flag(DVClearCacheKeySettingWindowFlag, userID);
}

bool DVClearCacheInformation::clearCacheAlertFlag(const QString& userID) const
{
    return flag(DVClearCacheKeyShowAlertFlag, userID);
}

void DVClearCacheInformation::updateClearCacheSettingWindowFlag(bool flag, const QString& userID)
{
    rewrite(DVClearCacheKeySettingWindowFlag, [&](QVariantMap& root) {
        // The other users' entries stay; a missing inner dictionary is made.
        QVariantMap flags = root.value(DVClearCacheKeySettingWindowFlag).toMap();
        flags.insert(userID, flag);
        root.insert(DVClearCacheKeySettingWindowFlag, flags);
    });
}

void DVClearCacheInformation::updateClearCacheShowFlag(bool flag, const QString& userID)
{
    rewrite(DVClearCacheKeyShowAlertFlag, [&](QVariantMap& root) {
        QVariantMap flags = root.value(DVClearCacheKeyShowAlertFlag).toMap();
        flags.insert(userID, flag);
        root.insert(DVClearCacheKeyShowAlertFlag, flags);
    });
}
