/*
 * Backs a volume with a map from full path to shared node and records how it is used. An operation
 * typically counts itself in and logs a line through Enter, lets injected decide whether it fails,
 * and only then does its work. Opening or creating a file gives out a handle that shares the node,
 * so later reads and writes go by the handle and not by the path. One mutex, which is not
 * recursive, guards map, log and failures; the gate for reads has its own. VolumeEvents stands
 * apart and counts the signals of a UserFileSystem.
 */
#pragma once
// A small in-memory volume behind UserFileSystem for the tests: folders and files kept in a map by path,
// every delegate call written to a call list, a guard that records whether two calls ever overlapped
// and from which threads they came, and injectable failures for paths below "/fail/".
#include "platform/FileAttributes.h"
#include "platform/FileSystemDelegate.h"
#include "platform/UserFileSystem.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSet>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>

// Paths are plain keys, and adding one neither makes nor checks the folders above it: a file /a/b
// without a node for /a exists but cannot be reached by listing. Set up folders as well as files.
class MemoryVolume : public FileSystemDelegate {
public:
    struct Node {
        bool isDir = false;
        QByteArray data;
        qint64 permissions = 0644;
        QDateTime modified = QDateTime::fromMSecsSinceEpoch(1600000000123, Qt::UTC);
        QMap<QString, QByteArray> extended;
    };
    // The per-open value: the node (so an open file survives its removal), the mode and an id.
    struct Handle {
        std::shared_ptr<Node> node;
        int mode = 0;
        int id = 0;
        bool created = false;
    };

    // The process of the last open, as the volume layer hands it over.
    std::atomic<qint64> lastOpener{0};

    MemoryVolume()
    {
        addFolder(QStringLiteral("/"));
    }

    // ---- setting up and looking in (from the test thread; the map has its own lock) ----
    void addFolder(const QString& path, qint64 permissions = 0755)
    {
        std::lock_guard lock(mutex_);
        auto node = std::make_shared<Node>();
        node->isDir = true;
        node->permissions = permissions;
        nodes_[path] = node;
    }
    void addFile(const QString& path, const QByteArray& data, qint64 permissions = 0644)
    {
        std::lock_guard lock(mutex_);
        auto node = std::make_shared<Node>();
        node->data = data;
        node->permissions = permissions;
        // Adding a path again puts a new node in its place; a file opened earlier keeps the old
        // node through its handle.
        nodes_[path] = node;
    }
    // Null when the path is unknown. The lock covers the lookup only, and it is the same mutex the
    // operations take, so call this before locking mutex_, not under it.
    std::shared_ptr<Node> node(const QString& path) const
    {
        std::lock_guard lock(mutex_);
        return nodes_.value(path);
    }
    QStringList calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clearCalls()
    {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    // Compares the start of each line, so open /a also matches open /a.txt. Including the next
    // word, as in open /a mode=, pins the path.
    bool called(const QString& prefix) const
    {
        for (const QString& line : calls())
            if (line.startsWith(prefix))
                return true;
        return false;
    }
    // Operation name -> error handed back for every path below "/fail/".
    void failWith(const QString& operation, std::optional<FileSystemError> error)
    {
        std::lock_guard lock(mutex_);
        // Clearing first means one operation fails at a time. An empty error makes the operation
        // fail without filling in an error, which leaves the choice to the caller.
        failures_.clear();
        failures_.insert(operation, error);
    }
    void clearFailures()
    {
        std::lock_guard lock(mutex_);
        failures_.clear();
    }
    // 1 means that calls came one after another, 2 or more that some overlapped; 0 means none
    // came.
    int mostCallsAtOnce() const { return mostInside_; }
    QSet<std::thread::id> callingThreads() const
    {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    std::atomic<int> willMountCount{0};
    std::atomic<int> willUnmountCount{0};
    // Holds a read inside the delegate for a while, so that a second call let in at the same time
    // would overlap with it and be counted.
    std::atomic<int> readDelayMs{0};

    // A gate reads wait at while it is closed (for a delegate that hangs inside an operation).
    void closeReadGate()
    {
        std::lock_guard lock(gateMutex_);
        gateOpen_ = false;
    }
    void openReadGate()
    {
        {
            std::lock_guard lock(gateMutex_);
            gateOpen_ = true;
        }
        gate_.notify_all();
    }
    // Goes up as a read starts waiting and is not lowered when it goes on, so it counts arrivals,
    // not current waiters.
    std::atomic<int> readsWaitingAtGate{0};

    // ---- the delegate ----
    void willMount() override { ++willMountCount; }
    // Neither notification goes through Enter, so they show up in these counters and not in the
    // call list.
    void willUnmount() override { ++willUnmountCount; }

    std::optional<QStringList> contentsOfDirectoryAtPath(const QString& path, FileSystemError* error) override
    {
        // Has to come before mutex_ is locked, because the constructor locks it too. As a named
        // local it lasts to the end of the method, after the later lock has been released.
        Enter enter(*this, QStringLiteral("list ") + path);
        if (injected(QStringLiteral("list"), path, error))
            return std::nullopt;
        std::lock_guard lock(mutex_);
        const auto found = nodes_.value(path);
        if (!found || !found->isDir) {
            *error = FileSystemError::posix(ENOTDIR);
            return std::nullopt;
        }
        QStringList names;
        const QString prefix = path == QStringLiteral("/") ? path : path + QLatin1Char('/');
        for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
            // For /a the prefix is /a/: /a/b gives b, /a/b/c leaves b/c and is skipped as deeper,
            // and /ab does not match. The map is sorted, so the names come out in path order.
            if (it.key() != path && it.key().startsWith(prefix) && !it.key().mid(prefix.size()).contains(QLatin1Char('/')))
                names << it.key().mid(prefix.size());
        }
        return names;
    }

    bool openFileAtPath(const QString& path, int mode, FileSystemUserData* userData, FileSystemError* error) override
    {
        Enter enter(*this, QStringLiteral("open %1 mode=%2").arg(path).arg(mode));
        // Stored before the injected failure is looked at, so a refused open records its process
        // as well.
        lastOpener.store(UserFileSystem::callingProcessID());
        if (injected(QStringLiteral("open"), path, error))
            return false;
        const auto found = node(path);
        if (!found || found->isDir) {
            *error = FileSystemError::posix(ENOENT);
            return false;
        }
        *userData = makeHandle(found, mode, false);
        return true;
    }

    void releaseFileAtPath(const QString& path, const FileSystemUserData& userData) override
    {
        Enter enter(*this, QStringLiteral("release %1 handle=%2").arg(path).arg(idOf(userData)));
    }

    qint64 readFileAtPath(const QString& path, const FileSystemUserData& userData, char* buffer, quint64 size,
                          qint64 offset, FileSystemError* error) override
    {
        Enter enter(*this, QStringLiteral("read %1 handle=%2 size=%3 offset=%4").arg(path).arg(idOf(userData)).arg(size).arg(offset));
        // The gate and the delay come before mutex_ is taken, so the test thread can still read
        // the call list or change the map while a read hangs. Enter has already counted the read
        // as inside.
        waitAtGate();
        if (readDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(readDelayMs));
        if (injected(QStringLiteral("read"), path, error))
            return -1;
        auto handle = std::static_pointer_cast<Handle>(userData);
        if (!handle)
            return -1;
        std::lock_guard lock(mutex_);
        const QByteArray& data = handle->node->data;
        // An offset at or past the end reads 0 bytes, which is end of file and no error. Short
        // reads are normal near the end: with 10 bytes of data, a read of 4 at offset 8 gives 2.
        if (offset >= data.size())
            return 0;
        const qint64 count = qMin<qint64>(qint64(size), data.size() - offset);
        std::memcpy(buffer, data.constData() + offset, size_t(count));
        return count;
    }

    qint64 writeFileAtPath(const QString& path, const FileSystemUserData& userData, const char* buffer, quint64 size,
                           qint64 offset, FileSystemError* error) override
    {
        Enter enter(*this, QStringLiteral("write %1 handle=%2 size=%3 offset=%4").arg(path).arg(idOf(userData)).arg(size).arg(offset));
        if (injected(QStringLiteral("write"), path, error))
            return -1;
        auto handle = std::static_pointer_cast<Handle>(userData);
        if (!handle)
            return -1;
        std::lock_guard lock(mutex_);
        QByteArray& data = handle->node->data;
        // Writing 3 bytes at offset 10 of a 5 byte file makes it 13 long, with zeros in bytes 5 to
        // 9. The memcpy below needs the room to exist first.
        if (data.size() < offset + qint64(size))
            data.resize(offset + qint64(size), '\0');
        std::memcpy(data.data() + offset, buffer, size_t(size));
        return qint64(size);
    }

    bool preallocateFileAtPath(const QString& path, const FileSystemUserData& userData, int options, qint64 offset,
                               qint64 length, FileSystemError* error) override
    {
        Enter enter(*this, QStringLiteral("preallocate %1 handle=%2 options=%3").arg(path).arg(idOf(userData)).arg(options));
        if (injected(QStringLiteral("preallocate"), path, error))
            return false;
        auto handle = std::static_pointer_cast<Handle>(userData);
        std::lock_guard lock(mutex_);
        // This can only grow the file: a range that lies inside the present size changes nothing.
        // Without a handle the call fails.
        if (handle && handle->node->data.size() < offset + length)
            handle->node->data.resize(offset + length, '\0');
        return bool(handle);
    }

    bool createDirectoryAtPath(const QString& path, const QVariantMap& attributes, FileSystemError* error) override
    {
        Enter enter(*this, QStringLiteral("mkdir %1 mode=%2").arg(path).arg(attributes.value(NSFilePosixPermissions).toLongLong(), 0, 8));
        if (injected(QStringLiteral("mkdir"), path, error))
            return false;
        addFolder(path, attributes.value(NSFilePosixPermissions).toLongLong());
        return true;
    }

    bool createFileAtPath(const QString& path, const QVariantMap& attributes, FileSystemUserData* userData,
                          FileSystemError* error) override
    {
        Enter enter(*this, QStringLiteral("create %1 mode=%2").arg(path).arg(attributes.value(NSFilePosixPermissions).toLongLong(), 0, 8));
        if (injected(QStringLiteral("create"), path, error))
            return false;
        // addFile and node lock mutex_ one after the other, so it must not be held here. An
        // existing file at the path is replaced by an empty one.
        addFile(path, {}, attributes.value(NSFilePosixPermissions).toLongLong());
        *userData = makeHandle(node(path), 0, true);
        return true;
    }

    bool moveItemAtPath(const QString& source, const QString& destination, FileSystemError* error) override
    {
        Enter enter(*this, QStringLiteral("move %1 -> %2").arg(source, destination));
        if (injected(QStringLiteral("move"), source, error))
            return false;
        std::lock_guard lock(mutex_);
        if (!nodes_.contains(source)) {
            *error = FileSystemError::posix(ENOENT);
            return false;
        }
        // Renamed entries are set aside until the walk is over, because putting them into the map
        // during it could make the loop meet them again.
        QMap<QString, std::shared_ptr<Node>> moved;
        for (auto it = nodes_.begin(); it != nodes_.end();) {
            if (it.key() == source || it.key().startsWith(source + QLatin1Char('/'))) {
                // Moving /a to /b turns /a/x into /b/x, and /a itself into /b, as mid gives an
                // empty rest. The slash in the condition above keeps /ab out. Nodes move as
                // pointers, so open handles stay valid.
                moved.insert(destination + it.key().mid(source.size()), it.value());
                it = nodes_.erase(it);
            } else {
                ++it;
            }
        }
        nodes_.insert(moved);
        return true;
    }

    bool removeDirectoryAtPath(const QString& path, FileSystemError* error) override
    {
        Enter enter(*this, QStringLiteral("rmdir ") + path);
        if (injected(QStringLiteral("rmdir"), path, error))
            return false;
        std::lock_guard lock(mutex_);
        // One key below the folder is enough to refuse. An unknown path passes the loop and fails
        // at the end without an error value.
        for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
            if (it.key().startsWith(path + QLatin1Char('/'))) {
                *error = FileSystemError::posix(ENOTEMPTY);
                return false;
            }
        }
        return nodes_.remove(path) > 0;
    }

    bool removeItemAtPath(const QString& path, FileSystemError* error) override
    {
        Enter enter(*this, QStringLiteral("remove ") + path);
        if (injected(QStringLiteral("remove"), path, error))
            return false;
        std::lock_guard lock(mutex_);
        // Only the map lets go of the node. A handle still holds it, so reads and writes on an
        // open file go on after the removal.
        return nodes_.remove(path) > 0;
    }

    bool linkItemAtPath(const QString& path, const QString& otherPath, FileSystemError* error) override
    {
        Enter enter(*this, QStringLiteral("link %1 -> %2").arg(path, otherPath));
        // The result is not needed, since the call fails either way; it is made for the error it
        // may fill in.
        injected(QStringLiteral("link"), path, error);
        return false; // no hard links on this volume
    }

    std::optional<QVariantMap> attributesOfItemAtPath(const QString& path, const FileSystemUserData& userData,
                                                      FileSystemError* error) override
    {
        Enter enter(*this, QStringLiteral("attributes %1 handle=%2").arg(path).arg(idOf(userData)));
        if (injected(QStringLiteral("attributes"), path, error))
            return std::nullopt;
        // The path comes first; the handle's node is used when the path is gone, which is how an
        // open file that was removed still has a size.
        std::shared_ptr<Node> found = node(path);
        if (!found && userData)
            found = std::static_pointer_cast<Handle>(userData)->node;
        if (!found)
            return std::nullopt; // no error value: the layer's default
        std::lock_guard lock(mutex_);
        return QVariantMap{
            {NSFileType, found->isDir ? NSFileTypeDirectory : NSFileTypeRegular},
            {NSFileSize, qint64(found->data.size())},
            {NSFileModificationDate, found->modified},
            {NSFilePosixPermissions, found->permissions},
            // Owner and group as another platform's file manager might report them: never shown.
            {NSFileOwnerAccountID, qint64(12345)},
            {NSFileGroupOwnerAccountName, QStringLiteral("wheel")},
        };
    }

    std::optional<QVariantMap> attributesOfFileSystemForPath(const QString& path, FileSystemError* error) override
    {
        Enter enter(*this, QStringLiteral("filesystem ") + path);
        if (injected(QStringLiteral("filesystem"), path, error))
            return std::nullopt;
        return QVariantMap{{NSFileSystemSize, qint64(1) << 40},
                           {NSFileSystemFreeSize, qint64(1) << 39},
                           {NSFileSystemNodes, qint64(1000000)},
                           {NSFileSystemFreeNodes, qint64(999000)}};
    }

    bool setAttributes(const QVariantMap& attributes, const QString& path, const FileSystemUserData& userData,
                       FileSystemError* error) override
    {
        // Built before Enter because the call line includes them. QVariantMap is sorted by key, so
        // the same attributes give the same line; dates appear as milliseconds since the epoch.
        QStringList keys;
        for (auto it = attributes.begin(); it != attributes.end(); ++it) {
            const QVariant& v = it.value();
            keys << it.key() + QLatin1Char('=')
                        + (v.typeId() == QMetaType::QDateTime ? QString::number(v.toDateTime().toMSecsSinceEpoch()) : v.toString());
        }
        Enter enter(*this, QStringLiteral("setAttributes %1 handle=%2 %3").arg(path).arg(idOf(userData)).arg(keys.join(QLatin1Char(' '))));
        if (injected(QStringLiteral("setAttributes"), path, error))
            return false;
        // Looked up in the same order as in attributesOfItemAtPath, so a change and a later query
        // reach the same node.
        auto found = node(path);
        if (!found && userData)
            found = std::static_pointer_cast<Handle>(userData)->node;
        if (!found)
            return false;
        std::lock_guard lock(mutex_);
        if (attributes.contains(NSFileSize))
            found->data.resize(attributes.value(NSFileSize).toLongLong(), '\0');
        if (attributes.contains(NSFilePosixPermissions))
            found->permissions = attributes.value(NSFilePosixPermissions).toLongLong();
        if (attributes.contains(NSFileModificationDate))
            found->modified = attributes.value(NSFileModificationDate).toDateTime();
        return true;
    }

    std::optional<QStringList> extendedAttributesOfItemAtPath(const QString& path, FileSystemError* error) override
    {
        Enter enter(*this, QStringLiteral("listExtended ") + path);
        if (injected(QStringLiteral("listExtended"), path, error))
            return std::nullopt;
        const auto found = node(path);
        if (!found)
            return std::nullopt;
        std::lock_guard lock(mutex_);
        return found->extended.keys();
    }

    std::optional<QByteArray> valueOfExtendedAttribute(const QString& name, const QString& path, qint64 position,
                                                       FileSystemError* error) override
    {
        Enter enter(*this, QStringLiteral("getExtended %1 %2 position=%3").arg(path, name).arg(position));
        if (injected(QStringLiteral("getExtended"), path, error))
            return std::nullopt;
        const auto found = node(path);
        std::lock_guard lock(mutex_);
        if (!found || !found->extended.contains(name)) {
            *error = FileSystemError::posix(ENODATA);
            return std::nullopt;
        }
        // The whole value is returned whatever the position, which is only written to the call
        // line.
        return found->extended.value(name);
    }

    bool setExtendedAttribute(const QString& name, const QString& path, const QByteArray& value, qint64 position,
                              int options, FileSystemError* error) override
    {
        Enter enter(*this, QStringLiteral("setExtended %1 %2 position=%3 options=%4").arg(path, name).arg(position).arg(options));
        if (injected(QStringLiteral("setExtended"), path, error))
            return false;
        const auto found = node(path);
        std::lock_guard lock(mutex_);
        if (!found)
            return false;
        // The Linux flags, as a file's own setxattr would take them.
        if ((options & XATTR_CREATE) && found->extended.contains(name)) {
            *error = FileSystemError::posix(EEXIST);
            return false;
        }
        // The two checks are opposites: create-only fails on an existing name, replace-only on a
        // missing one. With neither flag set, the value is created or replaced.
        if ((options & XATTR_REPLACE) && !found->extended.contains(name)) {
            *error = FileSystemError::posix(ENODATA);
            return false;
        }
        found->extended.insert(name, value);
        return true;
    }

    bool removeExtendedAttribute(const QString& name, const QString& path, FileSystemError* error) override
    {
        Enter enter(*this, QStringLiteral("removeExtended %1 %2").arg(path, name));
        if (injected(QStringLiteral("removeExtended"), path, error))
            return false;
        const auto found = node(path);
        std::lock_guard lock(mutex_);
        if (!found || found->extended.remove(name) == 0) {
            *error = FileSystemError::posix(ENODATA);
            return false;
        }
        return true;
    }

private:
    // Counts the calls inside the delegate: more than one at a time is the fault the guard is for.
    struct Enter {
        Enter(MemoryVolume& volume, const QString& call) : v(volume)
        {
            // The count goes up before the lock is taken, so a call still waiting for mutex_
            // already counts as inside.
            const int now = ++v.inside_;
            int most = v.mostInside_;
            // Raises the maximum without a lock. If another thread changed it meanwhile, the
            // exchange fails and loads the new value into most; with now 2 and most 3 the loop
            // ends.
            while (now > most && !v.mostInside_.compare_exchange_weak(most, now)) {
            }
            std::lock_guard lock(v.mutex_);
            v.calls_ << call;
            v.threads_.insert(std::this_thread::get_id());
        }
        ~Enter() { --v.inside_; }
        MemoryVolume& v;
    };

    bool injected(const QString& operation, const QString& path, FileSystemError* error)
    {
        std::lock_guard lock(mutex_);
        // The slash at the end matters: /fail itself is left alone, /fail/x is not.
        if (!path.startsWith(QStringLiteral("/fail/")) || !failures_.contains(operation))
            return false;
        if (const std::optional<FileSystemError>& failure = failures_.value(operation))
            *error = *failure;
        return true;
    }

    FileSystemUserData makeHandle(const std::shared_ptr<Node>& node, int mode, bool created)
    {
        auto handle = std::make_shared<Handle>();
        handle->node = node;
        handle->mode = mode;
        handle->id = ++lastHandleId_;
        handle->created = created;
        return handle;
    }

    static int idOf(const FileSystemUserData& userData)
    {
        return userData ? std::static_pointer_cast<Handle>(userData)->id : 0;
    }

    void waitAtGate()
    {
        std::unique_lock lock(gateMutex_);
        if (gateOpen_)
            return;
        // Counted while gateMutex_ is held, and wait releases it only once the thread is waiting.
        // A test that sees the count and then opens the gate therefore cannot miss this read.
        ++readsWaitingAtGate;
        gate_.wait(lock, [&] { return gateOpen_; });
    }

    // Guards the map, the call list, the thread set and the failures, and the operations hold it
    // while they touch a node's contents. Mutable so that const lookups can lock it.
    mutable std::mutex mutex_;
    QMap<QString, std::shared_ptr<Node>> nodes_;
    QStringList calls_;
    QSet<std::thread::id> threads_;
    QHash<QString, std::optional<FileSystemError>> failures_;
    std::atomic<int> inside_{0};
    std::atomic<int> mostInside_{0};
    std::atomic<int> lastHandleId_{0};
    std::mutex gateMutex_;
    std::condition_variable gate_;
    bool gateOpen_ = true;
};

// Counts the volume's notifications.
struct VolumeEvents {
    // The lambdas hold this, so the object has to stay where it is for as long as fs can emit.
    // Connected without a receiver, they run directly in the thread that emits.
    explicit VolumeEvents(UserFileSystem& fs)
    {
        QObject::connect(&fs, &UserFileSystem::didMount, [this](const QString& path) { ++mounted; mountedPath = path; });
        QObject::connect(&fs, &UserFileSystem::didUnmount, [this](const QString&) { ++unmounted; });
        QObject::connect(&fs, &UserFileSystem::mountFailed, [this](const QString&, const FileSystemError& error) {
            ++failed;
            failure = error;
        });
    }
    int mounted = 0;
    int unmounted = 0;
    int failed = 0;
    QString mountedPath;
    FileSystemError failure;
};
